/*
 * Derives the labels and names under which deck fonts and uploaded font files are matched and
 * replaced. The helpers build on family-name normalisation, and each falls back to the text it was
 * given when normalisation leaves nothing, so a replacement name does not lose its family part.
 */
#include "assets/template_intake/font_names.hpp"

#include <cctype>
#include <filesystem>
#include <pugixml.hpp>

#include "assets/fonts/font_family_names.hpp"
#include "assets/pptx/pptx_font_usage.hpp"

namespace qv::assets {

namespace {


}  // namespace

std::string _font_variant_display_name(std::string_view variant) {
  if (variant == "regular") return "Regular";
  if (variant == "bold") return "Bold";
  if (variant == "italic") return "Italic";
  if (variant == "bold_italic") return "Bold Italic";
  // Upper-cases the first character of each word and lower-cases the rest: "extra_LIGHT" becomes
  // "Extra Light". Only ASCII letters change in the default C locale.
  std::string out;
  bool start = true;
  for (char c : variant) {
    if (c == '_') c = ' ';
    if (c == ' ') {
      start = true;
      out.push_back(c);
      continue;
    }
    out.push_back(start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                        : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    start = false;
  }
  return out;
}

bool _font_name_has_explicit_variant(std::string_view name) {
  const std::string trimmed = trim_ascii_space(name);
  return !trimmed.empty() && normalize_font_family_name(trimmed) != trimmed;
}

// The empty XML node and empty last argument leave the name as the only source for the variant.
std::string font_name_variant(std::string_view name) { return _font_style_variant(name, pugi::xml_node(), {}); }

std::string family_or_name(std::string_view name) {
  std::string family = normalize_font_family_name(name);
  return family.empty() ? std::string(name) : family;
}

std::string _actual_uploaded_font_name(const FontDetail& detail, std::string_view variant, std::string_view file_name) {
  if (non_empty(detail.full_name)) return *detail.full_name;
  const std::string label = _font_variant_display_name(variant);
  if (non_empty(detail.family_name)) return family_or_name(*detail.family_name) + " " + label;
  // Only the last extension is cut off, so "My.Font.ttf" gives the stem "My.Font" before
  // normalisation.
  return family_or_name(std::filesystem::path(std::string(file_name)).stem().string()) + " " + label;
}

}  // namespace qv::assets
