#pragma once
// Names used when deck fonts are settled: variant labels, whether a deck font name spells a
// variant, and the name an uploaded font file goes by.
#include <string>
#include <string_view>

#include "assets/fonts/font_detail.hpp"

namespace qv::assets {

// "bold_italic" -> "Bold Italic"; other variants with underscores as spaces, words capitalised.
std::string _font_variant_display_name(std::string_view variant);

// True when the name is non-empty and family-name normalisation changes it (trimmed first):
// "Roboto-Bold", and also "OpenSans", which normalisation only splits.
bool _font_name_has_explicit_variant(std::string_view name);
// The variant such a name spells by its own words.
std::string font_name_variant(std::string_view name);

// The full name; else the normalised family (or the family) and the variant label; else the
// same from the file name without its extension.
std::string _actual_uploaded_font_name(const FontDetail& detail, std::string_view variant, std::string_view file_name);

// The normalised family, or the name itself when normalisation leaves nothing.
std::string family_or_name(std::string_view name);

}  // namespace qv::assets
