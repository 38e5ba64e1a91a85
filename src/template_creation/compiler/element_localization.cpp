/*
 * Shifts a copy of an element by subtracting the corner of its new box, through `position` if
 * there is one and otherwise through a vector's points.
 */
#include "template_creation/compiler/element_localization.hpp"

#include <nlohmann/json.hpp>

#include "template_creation/bounds/bounds.hpp"

namespace qv::template_creation {

namespace {

double coordinate(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? 0 : coerce_number(*it).value_or(0);
}

}  // namespace

Json localize_top_level_element(const Json& element, double dx, double dy) {
  Json out = element;
  if (!out.is_object()) return out;
  if (auto position = out.find("position"); position != out.end() && position->is_object()) {
    // With offsets 100 and 20, {"x": 120} becomes x 20, y -20; a coordinate that is not numeric
    // also counts as 0.
    const double x = coordinate(*position, "x");
    const double y = coordinate(*position, "y");
    (*position)["x"] = x - dx;
    (*position)["y"] = y - dy;
    return out;
  }
  if (out.value("type", Json()) != "vector") return out;
  if (auto points = out.find("points"); points != out.end() && points->is_array())
    for (auto& point : *points) {
      if (!point.is_object()) continue;
      auto px = point.find("x");
      auto py = point.find("y");
      if (px == point.end() || py == point.end()) continue;
      auto x = coerce_number(*px);
      auto y = coerce_number(*py);
      // A point moves in both coordinates or not at all.
      if (!x || !y) continue;
      *px = *x - dx;
      *py = *y - dy;
    }
  return out;
}

}  // namespace qv::template_creation
