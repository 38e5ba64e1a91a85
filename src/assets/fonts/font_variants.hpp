#pragma once
// Font variants: the styles in which a family is used or that a font file provides.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/fonts/font_detail.hpp"

namespace qv::assets {

// In canonical order.
inline constexpr std::string_view FONT_VARIANTS[] = {"regular", "bold", "italic", "bold_italic"};
inline constexpr std::string_view UNSUPPORTED_FONT_VARIANT = "unsupported";

// The known variants among `variants`, in canonical order without repeats; ["regular"] when no
// value is given. Unknown values ("unsupported") are dropped.
std::vector<std::string> normalize_font_variants(const std::optional<std::vector<std::string>>& variants);

// The variant a file provides, from its weight class and names; "unsupported" for weights other
// than regular and bold.
std::string _font_detail_variant(const FontDetail& detail, std::string_view file_name);

}  // namespace qv::assets
