#include "assets/fonts/font_variants.hpp"

#include <algorithm>

namespace qv::assets {
namespace {

// Lower case with everything but ASCII letters and digits removed.
std::string metadata_text(const FontDetail& d, std::string_view file_name) {
  std::string joined;
  for (const auto* part : {&d.subfamily_name, &d.full_name, &d.postscript_name}) {
    joined += part->value_or("");
    joined += ' ';
  }
  joined += file_name;
  std::string out;
  for (char c : joined) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

bool has(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

}  // namespace

std::vector<std::string> normalize_font_variants(const std::optional<std::vector<std::string>>& variants) {
  if (!variants || variants->empty()) return {"regular"};
  std::vector<std::string> out;
  for (auto known : FONT_VARIANTS)
    if (std::find(variants->begin(), variants->end(), known) != variants->end()) out.emplace_back(known);
  return out;
}

std::string _font_detail_variant(const FontDetail& detail, std::string_view file_name) {
  const std::string text = metadata_text(detail, file_name);
  const bool italic = has(text, "italic") || has(text, "oblique");
  bool bold = false;
  if (detail.weight_class) {
    if (*detail.weight_class == 700)
      bold = true;
    else if (*detail.weight_class != 400)
      return std::string(UNSUPPORTED_FONT_VARIANT);
  } else {
    // Without a weight class the names decide. Semi-, demi-, extra- and ultra-bold are weights
    // other than bold, as their weight classes would say, so they are not taken for bold.
    for (auto other_bold : {"semibold", "demibold", "extrabold", "ultrabold"})
      if (has(text, other_bold)) return std::string(UNSUPPORTED_FONT_VARIANT);
    bold = has(text, "bold") || has(text, "gras");
    if (!bold && (has(text, "medium") || has(text, "black"))) return std::string(UNSUPPORTED_FONT_VARIANT);
  }
  if (bold && italic) return "bold_italic";
  if (bold) return "bold";
  return italic ? "italic" : "regular";
}

}  // namespace qv::assets
