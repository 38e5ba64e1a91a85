#pragma once
// Request and answer bodies of the custom theme routes and of the palette route.
#include <optional>
#include <string>

#include "records/record.hpp"

namespace qv::core {

struct ThemeRequest {
  std::string name;
  std::string description;
  std::optional<std::string> company_name;
  std::optional<std::string> logo;      // an image asset id
  std::optional<std::string> logo_url;  // when given, used as is and `logo` is not checked
  Json data = Json::object();           // the theme itself, stored unchanged
  static void describe(records::Describe<ThemeRequest>& d);
};

// Every field null (or absent) leaves the stored value as it is.
struct ThemeUpdateRequest {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> company_name;
  std::optional<std::string> logo;
  std::optional<std::string> logo_url;
  std::optional<Json> data;  // an object; replaces the stored one as a whole
  static void describe(records::Describe<ThemeUpdateRequest>& d);
};

struct ThemeResponse {
  std::string id;
  std::string name;
  std::string description;
  std::string user;
  std::optional<std::string> logo;
  std::optional<std::string> logo_url;
  std::optional<std::string> company_name;
  Json data = Json::object();
  static void describe(records::Describe<ThemeResponse>& d);
};

// The colours the user fixed for the palette; null or empty ones are generated.
struct GenerateThemeRequestV3 {
  std::optional<std::string> primary;
  std::optional<std::string> background;
  std::optional<std::string> accent_1;
  std::optional<std::string> accent_2;
  std::optional<std::string> text_1;
  std::optional<std::string> text_2;
  static void describe(records::Describe<GenerateThemeRequestV3>& d);
};

}  // namespace qv::core
