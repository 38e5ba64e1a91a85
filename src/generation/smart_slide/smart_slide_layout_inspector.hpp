#pragma once
// A small layout inspector for Smart slides: without rendering anything it finds content that
// would overlap, leave its container or the 1280x720 canvas, or hide its own text, from the
// pixel sizes and positions the fragment states in utility classes and inline styles.
#include <string>
#include <string_view>
#include <vector>

#include "generation/smart_slide/html_node.hpp"

namespace qv::generation {

inline constexpr double SMART_CANVAS_WIDTH = 1280;
inline constexpr double SMART_CANVAS_HEIGHT = 720;
inline constexpr double SPACING_UNIT_PX = 4;
inline constexpr double OVERLAP_THRESHOLD_PX = 4;
inline constexpr double BOUNDARY_TOLERANCE_PX = 1;

// The risk texts for the slide root (the first element of `fragment`), each once, in the order
// found; empty when there is none.
std::vector<std::string> inspect_layout_tree(const HtmlNode& fragment);

// The same for HTML text (HtmlFragmentRefused for a fragment the parser does not read).
std::vector<std::string> inspect_smart_slide_layout(std::string_view html);

}  // namespace qv::generation
