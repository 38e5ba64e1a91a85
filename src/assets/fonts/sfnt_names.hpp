#pragma once
// The records of a font's `name` table, read through FreeType and decoded to UTF-8.
#include <optional>
#include <string>
#include <vector>

#include "assets/fonts/font_detail.hpp"

namespace qv::assets {

struct SfntNameRecord {
  unsigned platform_id = 0, encoding_id = 0, language_id = 0, name_id = 0;
  std::optional<std::string> text;  // none when the record's encoding cannot be decoded
};

// Control characters other than tab, line feed and carriage return removed, then surrounding
// white space.
std::string _clean_font_metadata_string(const std::string& value);

// Decodes a record's bytes by its platform and encoding: UTF-16BE for Unicode and Windows
// Unicode records, Mac Roman for Macintosh Roman ones, ASCII for ISO ASCII; none otherwise or
// when the bytes are not valid in that encoding.
std::optional<std::string> decode_sfnt_name(unsigned platform_id, unsigned encoding_id, const std::string& bytes);

// Fills the name fields (IDs 1 to 14) from records in table order: a Macintosh or Windows record
// replaces an earlier value of its ID, a record of another platform only fills a missing one;
// values empty after cleaning and undecodable records are skipped.
void fill_font_names(const std::vector<SfntNameRecord>& records, FontDetail& detail);

}  // namespace qv::assets
