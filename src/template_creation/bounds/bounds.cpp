/*
 * Computes boxes from slide element JSON and offers the arithmetic that goes with them.
 * element_bounds recurses through element_children: it reads an element's points or its own size
 * and position, moves the child boxes by that position and merges the lot. Missing or mistyped
 * geometry becomes nullopt or a fallback on the way, while require_finite_numbers throws for it.
 */
#include "template_creation/bounds/bounds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/element_tree.hpp"
#include "template_creation/bounds/geometry_error.hpp"

namespace qv::template_creation {

namespace {

// A value that is present but not a number, such as null or the text "12", gives the fallback just
// as a missing key does.
double number_or(const Json& object, const char* key, double fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  return coerce_number(*it).value_or(fallback);
}

const Json* object_member(const Json& element, const char* key) {
  if (!element.is_object()) return nullptr;
  auto it = element.find(key);
  return it != element.end() && it->is_object() ? &*it : nullptr;
}

// Points without a numeric x and y are skipped rather than voiding the box. Points (10, 20) and
// (110, 20) give x 10, y 20, width 100 and height 1, because the flat line's height of 0 is raised
// to 1.
MaybeBounds vector_point_bounds(const Json& element) {
  auto points = element.find("points");
  if (points == element.end() || !points->is_array()) return std::nullopt;
  bool any = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (const auto& point : *points) {
    if (!point.is_object()) continue;
    auto px = point.find("x");
    auto py = point.find("y");
    if (px == point.end() || py == point.end()) continue;
    auto x = coerce_number(*px);
    auto y = coerce_number(*py);
    if (!x || !y) continue;
    if (!any) {
      min_x = max_x = *x;
      min_y = max_y = *y;
      any = true;
    } else {
      min_x = std::min(min_x, *x);
      max_x = std::max(max_x, *x);
      min_y = std::min(min_y, *y);
      max_y = std::max(max_y, *y);
    }
  }
  if (!any) return std::nullopt;
  return Bounds{min_x, min_y, std::max(1.0, max_x - min_x), std::max(1.0, max_y - min_y)};
}

// Needs both width and height as numbers, while a missing position or coordinate counts as 0. A
// size below 1 is raised to 1.
MaybeBounds own_bounds(const Json& element) {
  const Json* size = object_member(element, "size");
  if (!size) return std::nullopt;
  auto width = size->find("width");
  auto height = size->find("height");
  if (width == size->end() || height == size->end()) return std::nullopt;
  auto w = coerce_number(*width);
  auto h = coerce_number(*height);
  if (!w || !h) return std::nullopt;
  const Json* position = object_member(element, "position");
  const double x = position ? number_or(*position, "x", 0) : 0;
  const double y = position ? number_or(*position, "y", 0) : 0;
  return Bounds{x, y, std::max(1.0, *w), std::max(1.0, *h)};
}

}  // namespace

Json bounds_to_json(const Bounds& bounds) {
  Json out = Json::object();
  out["x"] = bounds.x;
  out["y"] = bounds.y;
  out["width"] = bounds.width;
  out["height"] = bounds.height;
  return out;
}

std::optional<double> coerce_number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

// An empty object passes, as it holds no value to reject; null, text and booleans fail as
// non-numbers.
void require_finite_numbers(const Json& object, std::string_view label) {
  const std::string name(label);
  if (!object.is_object()) throw TemplateGeometryError(name + " must contain only numbers");
  for (const auto& [key, value] : object.items()) {
    if (!value.is_number()) throw TemplateGeometryError(name + " must contain only numbers");
    if (!std::isfinite(value.get<double>())) throw TemplateGeometryError(name + " must contain only finite numbers");
  }
}

MaybeBounds element_bounds(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  // With Json() as the default, a type that is missing or not text just compares unequal; a text
  // default would make value() throw on a non-text type.
  if (element.value("type", Json()) == "vector") {
    // A vector whose points give no box is measured like any other element. Boxes from points are
    // not moved by the vector's own position.
    if (auto points = vector_point_bounds(element)) return points;
  }
  const MaybeBounds own = own_bounds(element);
  if (own && element.value("type", Json()) == "container") return own;

  const Json* position = object_member(element, "position");
  const double dx = position ? number_or(*position, "x", 0) : 0;
  const double dy = position ? number_or(*position, "y", 0) : 0;
  std::vector<MaybeBounds> children;
  // A child's box is relative to this element, so it is moved before merging. With position (100,
  // 50) and size 200x100, a 40x30 child at (180, 20) lands at (280, 70) and widens the result to
  // 220x100 at (100, 50).
  for (const Json* child : element_children(element)) children.push_back(offset_bounds(element_bounds(*child), dx, dy));
  const MaybeBounds child_bounds = merge_bounds(children);
  return merge_bounds({own, child_bounds});
}

MaybeBounds offset_bounds(const MaybeBounds& bounds, double dx, double dy) {
  if (!bounds) return std::nullopt;
  return Bounds{bounds->x + dx, bounds->y + dy, bounds->width, bounds->height};
}

MaybeBounds merge_bounds(const std::vector<MaybeBounds>& boxes) {
  // Marks the first real box, which seeds all four edges; merging into the initial zeros instead
  // would stretch the result to the origin.
  bool any = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  for (const auto& b : boxes) {
    if (!b) continue;
    if (!any) {
      left = b->x;
      top = b->y;
      right = b->right();
      bottom = b->bottom();
      any = true;
    } else {
      left = std::min(left, b->x);
      top = std::min(top, b->y);
      right = std::max(right, b->right());
      bottom = std::max(bottom, b->bottom());
    }
  }
  if (!any) return std::nullopt;
  return Bounds{left, top, std::max(1.0, right - left), std::max(1.0, bottom - top)};
}

// The strict comparisons keep 0..10 and 10..20 apart, since 10 < 10 fails.
bool ranges_overlap(double a_start, double a_end, double b_start, double b_end) {
  return a_start < b_end && b_start < a_end;
}

bool bounds_overlap(const Bounds& first, const Bounds& second) {
  return ranges_overlap(first.x, first.right(), second.x, second.right()) &&
         ranges_overlap(first.y, first.bottom(), second.y, second.bottom());
}

// Against the stage, an inner right edge at 1280.4 passes (1280 >= 1279.9) and one at 1280.6 does
// not.
bool bounds_contains(const Bounds& outer, const Bounds& inner) {
  constexpr double tolerance = 0.5;
  return outer.x <= inner.x + tolerance && outer.y <= inner.y + tolerance &&
         outer.right() >= inner.right() - tolerance && outer.bottom() >= inner.bottom() - tolerance;
}

double round_to_2_decimals(double value) {
  if (!std::isfinite(value)) return value;
  // printf rounds the exact binary value correctly (ties to even), as the stored form expects.
  const int n = std::snprintf(nullptr, 0, "%.2f", value);
  // The first call only measured, and its count leaves out the terminating null, hence the extra
  // char. 2.675 is held in binary as slightly less and gives 2.67; 0.125 is an exact tie and gives
  // 0.12.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.2f", value);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace qv::template_creation
