/*
 * Moves components down after others above them have grown taller, then checks that the moved and
 * grown ones still fit the slide. It compares bounds taken before the growth with bounds computed
 * from the components as they now are. The three vectors must describe the same components in the
 * same order. Components are changed in place, so the shifts remain in them when the final check
 * throws.
 */
#include "template_creation/compiler/component_reflow.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"

namespace qv::template_creation {

namespace {

constexpr double GROWTH_TOLERANCE = 0.5;
constexpr double STAGE_EDGE_TOLERANCE = 0.5;

double position_value(const Json& component, const char* key) {
  auto position = component.find("position");
  if (position == component.end() || !position->is_object()) return 0;
  auto value = position->find(key);
  return value == position->end() ? 0 : coerce_number(*value).value_or(0);
}

std::string component_id(const Json& component) {
  auto id = component.find("id");
  return id != component.end() && id->is_string() ? id->get<std::string>() : std::string();
}

}  // namespace

// Element bounds are relative to the component, so they are merged first and then shifted by its
// position, where a missing coordinate counts as 0.
MaybeBounds component_rendered_bounds(const Json& component) {
  if (!component.is_object()) return std::nullopt;
  std::vector<MaybeBounds> boxes;
  if (auto elements = component.find("elements"); elements != component.end() && elements->is_array())
    for (const auto& element : *elements) boxes.push_back(element_bounds(element));
  return offset_bounds(merge_bounds(boxes), position_value(component, "x"), position_value(component, "y"));
}

void reflow_components_after_vertical_capacity(std::vector<Json>& components, const std::vector<Bounds>& initial_bounds,
                                               const std::vector<bool>& growing) {
  // Entries beyond the shortest of the three vectors are left alone.
  const size_t count = std::min({components.size(), initial_bounds.size(), growing.size()});
  std::vector<size_t> growers;
  for (size_t i = 0; i < count; ++i)
    if (growing[i]) growers.push_back(i);
  if (growers.empty()) return;
  // Handles growers from top to bottom by their original place; the stable sort keeps equal tops
  // in index order.
  std::stable_sort(growers.begin(), growers.end(),
                   [&](size_t a, size_t b) { return initial_bounds[a].y < initial_bounds[b].y; });

  std::vector<bool> affected(count, false);
  for (size_t g : growers) {
    const MaybeBounds rendered = component_rendered_bounds(components[g]);
    if (!rendered) continue;
    // Only the height is compared, so a grower that was itself pushed down does not count that
    // shift as growth.
    const double growth = rendered->height - initial_bounds[g].height;
    if (growth <= GROWTH_TOLERANCE) continue;
    const double initial_bottom = initial_bounds[g].bottom();
    for (size_t other = 0; other < count; ++other) {
      // Uses the original bounds, because positions change while the loop runs. A component is
      // below if its top was at most 0.5 above the grower's old bottom.
      if (other == g || initial_bounds[other].y < initial_bottom - GROWTH_TOLERANCE) continue;
      const MaybeBounds other_rendered = component_rendered_bounds(components[other]);
      if (!other_rendered ||
          !ranges_overlap(other_rendered->x, other_rendered->right(), rendered->x, rendered->right()))
        continue;
      const double y = position_value(components[other], "y");
      if (!components[other].contains("position") || !components[other]["position"].is_object())
        components[other]["position"] = Json{{"x", 0}, {"y", 0}};
      // Shifts add up: if one component grows by 20 and another below it by 10, a third under both
      // moves down by 30.
      components[other]["position"]["y"] = round_to_2_decimals(y + growth);
      affected[other] = true;
    }
  }

  for (size_t i = 0; i < count; ++i) {
    // Components that neither grew nor moved are not checked, so one that already crossed the
    // slide edge does not raise here.
    if (!growing[i] && !affected[i]) continue;
    const MaybeBounds rendered = component_rendered_bounds(components[i]);
    if (!rendered) continue;
    if (rendered->y < -STAGE_EDGE_TOLERANCE || rendered->bottom() > STAGE_HEIGHT + STAGE_EDGE_TOLERANCE)
      throw TemplateGeometryError("explicit vertical text-capacity growth moves a component outside the slide: " +
                                  component_id(components[i]));
  }
}

}  // namespace qv::template_creation
