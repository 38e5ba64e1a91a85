#pragma once
// Stage geometry of ungrouping: the boxes of elements and components and the places that a
// layout element (flex, grid, list view, grid view, container, group) gives its children. All
// values are stage pixels on the 1280 x 720 stage. Integer inputs stay integers through sums
// and differences, so a component at (100, 50) is written back as 100, not 100.0; divisions
// (flex slots, grid cells) give fractional values.
#include <optional>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::chat {

struct Px {
  double value = 0;
  bool integral = true;
  Json to_json() const;
};
Px operator+(Px a, Px b);
Px operator-(Px a, Px b);
Px operator*(Px a, Px b);
Px operator/(Px a, Px b);
// The larger value; the first one when they are equal.
Px px_max(Px a, Px b);
Px px_min(Px a, Px b);

struct Box {
  Px x, y, width, height;
};

struct Padding {
  Px top, right, bottom, left;
};

// A finite number that is not a boolean.
std::optional<Px> px_number(const Json* value);

// Over the element's points with numeric x and y: their bounding box, at least as wide and as
// tall as the stroke (and 1); only for type "vector".
std::optional<Box> vector_box(const Json& element);
// The vector box, else position and size with positive width and height; nullopt otherwise.
std::optional<Box> optional_box(const Json& element);
// The vector box, else each of x, y, width, height from the element when usable, else `fallback`.
Box box_or_default(const Json& element, const Box& fallback);
std::pair<Px, Px> element_size_or_default(const Json& element, Px width, Px height);
// How an element of a component gets its box (optional_box, element_local_box, ...).
using ElementBoxRule = std::optional<Box> (*)(const Json& element);
// The largest right and bottom edges of the component's element objects that `box_of` gives a
// box, each at least 1; nullopt when none has one.
std::optional<std::pair<Px, Px>> elements_extent(const Json& component, ElementBoxRule box_of);
// The component's numeric position with the extent of its elements under `box_of`; nullopt
// without either.
std::optional<Box> component_box_under(const Json& component, ElementBoxRule box_of);

// The extent of a component's positioned elements (at least 1 x 1).
std::optional<std::pair<Px, Px>> component_content_size(const Json& component);
// The component's position with its content size.
std::optional<Box> component_box(const Json& component);

// A number for all sides, or an object of top/right/bottom/left with x/horizontal and
// y/vertical as fallbacks; a missing, non-numeric or zero value passes to the next choice.
Padding padding(const Json* value);

// The object entries of `children`, else of `elements`, else the one `child`.
std::vector<const Json*> child_items(const Json& element);
// Each child's box relative to the parent box's corner, by the parent's layout rules.
std::vector<Box> layout_child_boxes(const Json& parent, const Box& parent_box, const std::vector<const Json*>& children);
std::vector<Box> layout_flex_child_boxes(const Json& parent, const Box& parent_box,
                                         const std::vector<const Json*>& children);
std::vector<Box> layout_grid_child_boxes(const Json& parent, const Box& parent_box,
                                         const std::vector<const Json*>& children);

}  // namespace qv::chat
