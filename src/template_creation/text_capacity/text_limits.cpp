/*
 * Derives `min_length` and `max_length` of text elements from their present text and box. The bulk
 * pass picks the non-decorative texts and hands each to `raise_text_limits_for_geometry`, which
 * overwrites the minimum but touches the maximum just when the estimate is larger.
 */
#include "template_creation/text_capacity/text_limits.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/bounds.hpp"
#include "template_creation/bounds/element_tree.hpp"
#include "template_creation/text_capacity/text_geometry.hpp"

namespace qv::template_creation {

long long text_limit_value(const Json& element, const char* key) {
  if (!element.is_object()) return 0;
  auto it = element.find(key);
  if (it == element.end()) return 0;
  auto v = coerce_number(*it);
  if (!v || !std::isfinite(*v)) return 0;
  // The clamp keeps the cast in range; fractions are cut, so 12.9 gives 12.
  return static_cast<long long>(std::clamp(*v, -1e15, 1e15));
}

long long source_compatible_text_minimum(const Json& element) {
  const auto length = static_cast<long long>(present_text_length(element));
  if (length == 0) return 1;
  long long existing = text_limit_value(element, "min_length");
  if (existing == 0) existing = 1;
  // With a text of 12 characters, an existing 20 gives 12, 5 stays 5 and -3 gives 1.
  return std::max(1LL, std::min(existing, length));
}

void raise_text_limits_for_geometry(Json& element, long long max_lines) {
  if (!element.is_object()) return;
  element["min_length"] = source_compatible_text_minimum(element);
  const long long capacity = estimated_text_capacity(element, max_lines);
  if (capacity > text_limit_value(element, "max_length")) element["max_length"] = capacity;
}

void normalize_existing_text_box_limits(Json& elements) {
  for (Json* element : walk_element_dicts(elements)) {
    if (element->value("type", Json()) != "text") continue;
    auto decorative = element->find("decorative");
    // A missing, null or 0 `decorative` is not equal to JSON false, so such a text keeps its
    // limits.
    if (decorative == element->end() || *decorative != false) continue;
    raise_text_limits_for_geometry(*element, existing_text_box_line_capacity(*element));
  }
}

}  // namespace qv::template_creation
