/*
 * Turns the facts known about one font into a JSON object with a fixed set of keys, so a reader
 * can tell an unknown fact (null) from a missing key.
 */
#include "assets/fonts/font_detail.hpp"

#include <nlohmann/json.hpp>

namespace qv::assets {

Json font_detail_to_json(const FontDetail& d) {
  // Tests whether the optional holds something, not what it holds: a line gap of 0 stays 0 and an
  // empty string stays "", while an empty optional becomes null.
  auto value = [](const auto& v) { return v ? Json(*v) : Json(); };
  // The library builds an object here because each inner list is a pair that starts with a string.
  // The path and the size are plain members and need no null case; a field added to the struct
  // appears only once it is listed here too.
  return Json{{"file", d.file},
              {"size_bytes", d.size_bytes},
              {"error", value(d.error)},
              {"eot_extraction_error", value(d.eot_extraction_error)},
              {"family_name", value(d.family_name)},
              {"subfamily_name", value(d.subfamily_name)},
              {"unique_id", value(d.unique_id)},
              {"full_name", value(d.full_name)},
              {"version", value(d.version)},
              {"postscript_name", value(d.postscript_name)},
              {"trademark", value(d.trademark)},
              {"manufacturer", value(d.manufacturer)},
              {"designer", value(d.designer)},
              {"description", value(d.description)},
              {"vendor_url", value(d.vendor_url)},
              {"designer_url", value(d.designer_url)},
              {"license", value(d.license)},
              {"license_url", value(d.license_url)},
              {"weight_class", value(d.weight_class)},
              {"width_class", value(d.width_class)},
              {"cap_height", value(d.cap_height)},
              {"x_height", value(d.x_height)},
              {"ascent", value(d.ascent)},
              {"descent", value(d.descent)},
              {"units_per_em", value(d.units_per_em)},
              {"created", value(d.created)},
              {"modified", value(d.modified)},
              {"ascender", value(d.ascender)},
              {"descender", value(d.descender)},
              {"line_gap", value(d.line_gap)},
              {"num_glyphs", value(d.num_glyphs)},
              {"format", value(d.format)}};
}

}  // namespace qv::assets
