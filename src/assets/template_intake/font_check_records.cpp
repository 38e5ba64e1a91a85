/*
 * Maps the font check answer to named record fields; name and the two lists are declared without a
 * default, while the other FontInfo fields default to null and so may be absent.
 */
#include "assets/template_intake/font_check_records.hpp"

namespace qv::assets {

void FontInfo::describe(records::Describe<FontInfo>& d) {
  d.name("FontInfo");
  d.field("name", &FontInfo::name);
  d.field("url", &FontInfo::url).default_null();
  d.field("original_name", &FontInfo::original_name).default_null();
  d.field("family_name", &FontInfo::family_name).default_null();
  d.field("variant", &FontInfo::variant).default_null();
  d.field("variants", &FontInfo::variants).default_null();
}

void FontCheckResponse::describe(records::Describe<FontCheckResponse>& d) {
  d.name("FontCheckResponse");
  d.field("available_fonts", &FontCheckResponse::available_fonts);
  d.field("unavailable_fonts", &FontCheckResponse::unavailable_fonts);
}

}  // namespace qv::assets
