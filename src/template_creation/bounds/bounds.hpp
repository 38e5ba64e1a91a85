#pragma once
// Bounding boxes of slide elements in their JSON form. Coordinates are pixels in the
// coordinate space of the list that holds the element: the 1280x720 stage for top-level
// elements, the parent's top-left corner for nested ones. Vectors are placed by their points.
#include <optional>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

inline constexpr double STAGE_WIDTH = 1280;
inline constexpr double STAGE_HEIGHT = 720;

struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  double area() const { return width * height; }
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

using MaybeBounds = std::optional<Bounds>;

inline constexpr Bounds STAGE_BOUNDS{0, 0, STAGE_WIDTH, STAGE_HEIGHT};

// {"x", "y", "width", "height"} as floats.
Json bounds_to_json(const Bounds& bounds);

// The value as a double when it is a JSON number (booleans are not numbers); nullopt otherwise.
std::optional<double> coerce_number(const Json& value);

// Fails with "{label} must contain only numbers" when a value of the object is not a number
// (or the value is not an object at all) and "{label} must contain only finite numbers" for an
// infinite or NaN value.
void require_finite_numbers(const Json& object, std::string_view label);

// The element's box: a vector spans its points; another element its own position and size
// (a container with a size ignores its child), merged with its children's boxes moved by its
// position. Width and height are at least 1. nullopt when nothing gives a box.
MaybeBounds element_bounds(const Json& element);

MaybeBounds offset_bounds(const MaybeBounds& bounds, double dx, double dy);

// The smallest box holding every given box (nullopt entries skipped), at least 1x1; nullopt
// when there is none.
MaybeBounds merge_bounds(const std::vector<MaybeBounds>& boxes);

// Ranges that only touch do not overlap.
bool ranges_overlap(double a_start, double a_end, double b_start, double b_end);
bool bounds_overlap(const Bounds& first, const Bounds& second);
// `inner` lies inside `outer`, with 0.5 px tolerance on every edge.
bool bounds_contains(const Bounds& outer, const Bounds& inner);

// Rounded to two decimals the way the stored geometry is written: correctly rounded from the
// exact binary value, ties to even.
double round_to_2_decimals(double value);

}  // namespace qv::template_creation
