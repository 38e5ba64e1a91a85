#pragma once
// The answer of the deck font check: each used family in each variant, with where a font file
// for it can be had.
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace qv::assets {

struct FontInfo {
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> original_name;
  std::optional<std::string> family_name;
  std::optional<std::string> variant;
  std::optional<std::vector<std::string>> variants;
  static void describe(records::Describe<FontInfo>& d);
};

struct FontCheckResponse {
  std::vector<FontInfo> available_fonts;
  std::vector<FontInfo> unavailable_fonts;
  static void describe(records::Describe<FontCheckResponse>& d);
};

}  // namespace qv::assets
