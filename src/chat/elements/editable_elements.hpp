#pragma once
// What the model sees of one slide: its components, and each editable element with its path,
// content, style and limits. Read-only views over the slide UI tree; entries of the wrong kind
// are skipped, never an error.
#include <array>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::array<std::string_view, 8> CONTENT_EDITABLE_ELEMENT_TYPES{
    "math", "text", "chart", "image", "table", "vector", "infographic", "text-list"};
inline constexpr std::array<std::string_view, 14> VISIBLE_ELEMENT_TYPES{
    "math", "text", "chart", "image", "table", "vector", "infographic", "text-list",
    "svg",  "flex", "grid",  "group", "container", "grid-view"};

// One entry per listed element, slide-level elements first, then each component's elements,
// nested `child` and `children` below each: {path, component_id, type, name, decorative,
// content_editable, geometry_editable, content, style, limits}. Visible layout elements
// (containers, flexes, ...) are listed too when `include_visual_elements` is set.
Json collect_editable_elements(const Json& tree, bool include_visual_elements = false);
// One summary per component: {component_id, description, element_count, element_types}.
Json compact_components(const Json& tree);

// The content of an element as the model edits it (null for types without content).
Json element_content(const Json& element);
// Copies of the style keys, with `font` showing the element font overlaid by its first text font.
Json element_style(const Json& element);
// The limit keys the element holds, as stored.
Json element_limits(const Json& element);

}  // namespace qv::chat
