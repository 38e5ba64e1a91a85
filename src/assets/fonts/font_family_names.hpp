#pragma once
// Family-name normalisation: OpenSans-BoldItalic, Open Sans Bold Italic and Open Sans all name
// the family "Open Sans". Deck typefaces, font files, the font library and the packaged
// catalog are matched by it.
#include <optional>
#include <string>
#include <string_view>

namespace qv::assets {

// The family name without style words; empty input is returned unchanged.
std::string normalize_font_family_name(std::string_view name);

// Unicode full case folding, how normalised family names are compared.
std::string casefold_font_name(std::string_view name);

// A name that was given and is not empty.
inline bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace qv::assets
