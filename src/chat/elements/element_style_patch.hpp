#pragma once
// The colour and font of a style patch spread over an element's parts: a text's runs, a list's
// items, a table's cells, a vector's fill or stroke, an infographic's accent colour, a layout
// box's fill. Everything else a patch carries (alignment, fill, stroke, opacity, crop, ...) has
// already taken effect by the plain merge of the patch into the element.
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr const char* DEFAULT_INFOGRAPHIC_BASE_COLOR = "#E5E7EB";

// The font keys of a patch under their stored names (fontSize -> size, fontFamily -> family,
// textColor -> color, ...); keys of no font meaning are dropped; the last alias present wins.
Json normalize_font_patch(const Json& font);
// target.font becomes its old font object (or {}) with copies of the patch entries over it.
void merge_font_patch(Json& target, const Json& font_patch);

// Applies the patch's `color` and `font` to the element that the patch was merged into.
void apply_element_style_patch(Json& element, const Json& patch);

}  // namespace qv::chat
