#pragma once
// Editable elements receive generated content per slide, matched by name; every other
// element (backgrounds, logos, frames, ornaments, layout boxes) stays as the template has it.
#include <array>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

struct SlideElement;

inline constexpr std::array<std::string_view, 6> EDITABLE_ELEMENT_TYPES{"text",  "chart",       "image",
                                                                        "table", "infographic", "text-list"};

// For a plain JSON element (slide UI trees are plain JSON): its `type` is one of
// EDITABLE_ELEMENT_TYPES, its `decorative` is exactly false (absent or null is not editable)
// and its `name` is a string that is not blank after trimming.
bool is_editable_element(const Json& element);
bool is_editable_element(const SlideElement& element);

}  // namespace qv::slides
