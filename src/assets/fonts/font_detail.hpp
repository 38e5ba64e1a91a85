#pragma once
// The facts of one font file: its name records, its metrics and its format.
#include <cstdint>
#include <optional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::assets {

struct FontDetail {
  std::string file;         // the path the facts were read from, as passed in
  std::uintmax_t size_bytes = 0;
  std::optional<std::string> error;                 // the file could not be read as a font
  std::optional<std::string> eot_extraction_error;  // unwrapping an embedded font failed
  // name records 1 to 14
  std::optional<std::string> family_name, subfamily_name, unique_id, full_name, version, postscript_name,
      trademark, manufacturer, designer, description, vendor_url, designer_url, license, license_url;
  // OS/2
  std::optional<long long> weight_class, width_class, cap_height, x_height, ascent, descent;
  // head (created and modified: the font's own seconds since 1904-01-01)
  std::optional<long long> units_per_em, created, modified;
  // hhea
  std::optional<long long> ascender, descender, line_gap;
  std::optional<long long> num_glyphs;  // only when the font has a cmap table
  std::optional<std::string> format;
};

// Every field by its name, null where unknown.
Json font_detail_to_json(const FontDetail& detail);

}  // namespace qv::assets
