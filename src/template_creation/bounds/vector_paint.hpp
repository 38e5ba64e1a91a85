#pragma once
// Vectors that paint nothing, or only outline a text box, do not block that box's growth.
#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"

namespace qv::template_creation {

// True for every element that is not a vector; a vector is visible when its `fill`, `stroke`
// or `shadow` is an object whose `opacity` is not zero or negative, a stroke also needing a
// `width` that is not zero or negative. Missing values do not hide the paint.
bool vector_has_visible_paint(const Json& element);

// The vector is the text's own outline: `element` is a vector without a fill (or with a fill of
// opacity exactly 0), `target` is a text, and the two boxes agree within 0.5 px on x, y,
// width and height.
bool vector_is_text_bounds_twin(const Json& element, const Json& target, const MaybeBounds& target_bounds,
                                const MaybeBounds& element_bounds);

}  // namespace qv::template_creation
