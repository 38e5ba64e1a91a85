#pragma once
// Family-name normalisation: OpenSans-BoldItalic, Open Sans Bold Italic and Open Sans all name
// the family "Open Sans". Deck typefaces, font files, the font library and the packaged
// catalog are matched by it.
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace qv::assets {

// The family name without style words; empty input is returned unchanged.
std::string normalize_font_family_name(std::string_view name);

// Unicode full case folding, how normalised family names are compared.
std::string casefold_font_name(std::string_view name);

// `s` without the ASCII white space around it, as typeface names in a package are compared.
inline std::string trim_ascii_space(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// A name that was given and is not empty.
inline bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace qv::assets
