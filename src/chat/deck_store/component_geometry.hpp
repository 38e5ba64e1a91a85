#pragma once
// The derived geometry of slide UI components. A component stores only its position; its box
// is always derived from its elements (their positions are local to the component), which is
// why the chat never stores a component size. Resizing a component therefore means scaling what
// is inside it. Stage pixels on the 1280 x 720 stage; integers stay integers where nothing was
// scaled.
#include <optional>
#include <utility>

#include "chat/elements/ungroup_geometry.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr double SLIDE_STAGE_WIDTH = 1280.0;
inline constexpr double SLIDE_STAGE_HEIGHT = 720.0;

// A vector element's box is `vector_box` (ungroup_geometry.hpp): the bounding box of its numeric
// points, at least as wide and tall as its stroke (a negative width counts as 0, none as 1) and 1.
//
// An element's box in component coordinates: a vector's point box, else its
// `size` (numeric width and height above 0) at its `position` ((0, 0) when the position is not
// an object; no box when the position object lacks a numeric x or y).
std::optional<Box> element_local_box(const Json& element);

// Width and height of a component's contents measured from the component's origin: the largest
// right and bottom edges of its element objects that have a box, each at least 1; nullopt when
// no element has one.
std::optional<std::pair<Px, Px>> ui_component_content_size(const Json& component);

// The component's numeric position with its content size; nullopt without either.
std::optional<Box> ui_component_box(const Json& component);

// {x, y, width, height}.
Json box_json(const Box& box);

// Scales the component's elements so that its contents measure `target_size` ({width, height},
// positive numbers): positions, sizes, vector points and the font sizes and letter spacing of
// text-like elements, nested children included; gaps, paddings, stroke widths and radii are
// kept, and so is the component's own position. False (nothing changed) without a content size
// or a usable target, or when both scale factors are within 0.001 of 1.
bool scale_component_contents_for_resize(Json& component, const Json& target_size);

}  // namespace qv::chat
