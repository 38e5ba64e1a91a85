/*
 * Answers two questions about vector elements: does one draw something, and does one merely trace
 * a text's box. The visibility test treats an opacity that yields no number as visible, while the
 * twin test accepts a fill object only if its opacity reads as exactly 0.
 */
#include "template_creation/bounds/vector_paint.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace qv::template_creation {

namespace {

// The object check comes first because value() throws on other JSON kinds. A missing type becomes
// null, which equals no string.
bool is_type(const Json& element, const char* type) {
  return element.is_object() && element.value("type", Json()) == type;
}

// A numeric value at or below zero hides the paint; a missing or non-numeric one does not.
bool hides_paint(const Json& paint, const char* key) {
  auto it = paint.find(key);
  if (it == paint.end()) return false;
  auto v = coerce_number(*it);
  return v && *v <= 0;
}

bool paint_is_visible(const Json& element, const char* key, bool needs_width) {
  auto it = element.find(key);
  if (it == element.end() || !it->is_object()) return false;
  if (hides_paint(*it, "opacity")) return false;
  if (needs_width && hides_paint(*it, "width")) return false;
  return true;
}

}  // namespace

bool vector_has_visible_paint(const Json& element) {
  if (!is_type(element, "vector")) return true;
  return paint_is_visible(element, "fill", false) || paint_is_visible(element, "stroke", true) ||
         paint_is_visible(element, "shadow", false);
}

bool vector_is_text_bounds_twin(const Json& element, const Json& target, const MaybeBounds& target_bounds,
                                const MaybeBounds& element_bounds) {
  if (!is_type(element, "vector") || !is_type(target, "text")) return false;
  if (!target_bounds || !element_bounds) return false;
  auto fill = element.find("fill");
  // A null or non-object fill counts as no fill and moves on to the box comparison. The stroke is
  // not consulted.
  if (fill != element.end() && fill->is_object()) {
    auto opacity = fill->find("opacity");
    if (opacity == fill->end()) return false;
    auto value = coerce_number(*opacity);
    if (!value || *value != 0) return false;
  }
  constexpr double tolerance = 0.5;
  // Each measure must pass alone: x of 10 against 10.5 matches, 10 against 10.6 fails even with
  // the other three equal.
  return std::abs(element_bounds->x - target_bounds->x) <= tolerance &&
         std::abs(element_bounds->y - target_bounds->y) <= tolerance &&
         std::abs(element_bounds->width - target_bounds->width) <= tolerance &&
         std::abs(element_bounds->height - target_bounds->height) <= tolerance;
}

}  // namespace qv::template_creation
