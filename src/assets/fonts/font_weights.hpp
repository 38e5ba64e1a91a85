#pragma once
// The weight vocabulary of font files and typeface names, and the choice of the embedded font
// that best fits a typeface name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/fonts/font_detail.hpp"

namespace qv::assets {

// Weights: "thin", "extra_light", "light", "regular", "medium", "semibold", "bold",
// "extra_bold", "black", "extra_black".

// The middle of the weight's usWeightClass bucket (lower plus upper, halved): regular is 399.
int weight_bucket_middle(std::string_view weight);

// The weight a text names ("Roboto Light" -> light; also inside words: "Bookman" -> regular).
std::optional<std::string> _extract_weight_from_name(std::string_view text);

// The weight of a file: the bucket of its weight class, else the weight its subfamily, full or
// PostScript name names.
std::optional<std::string> _extract_weight_from_detail(const FontDetail& detail);

// A name with its weight and style words removed, lower case and without spaces:
// "Open Sans Bold Italic" and "OpenSans-Bold" give "opensans".
std::string _family_key(std::string_view name);

// The index of the entry that best fits `name`: among entries that share its family key, one of
// the expected weight, else the closest weight. Empty entries are skipped.
std::optional<size_t> get_index_of_matching_font_detail_or_none(std::string_view name,
                                                                const std::vector<std::optional<FontDetail>>& details);
std::optional<size_t> get_index_of_matching_font_detail_or_none(std::string_view name,
                                                                const std::vector<FontDetail>& details);

}  // namespace qv::assets
