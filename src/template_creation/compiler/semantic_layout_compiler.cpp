/*
 * Turns the source elements and the plans into a checked layout by editing one working copy in a
 * fixed order: annotations and text limits first, then text growth, then one component at a time,
 * then reflow. A snapshot taken just before growth keeps the drawn geometry, while the working
 * copy carries the grown one, and later steps need both. Components, their initial bounds and
 * their growth flags are kept in three parallel lists with the same sorted order. Certification
 * runs last, on the finished layout, so it also sees what reflow moved.
 */
#include "template_creation/compiler/semantic_layout_compiler.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "slides/stored_form.hpp"
#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/bounds/semantic_paths.hpp"
#include "template_creation/compiler/component_reflow.hpp"
#include "template_creation/compiler/element_localization.hpp"
#include "template_creation/compiler/field_limits.hpp"
#include "template_creation/compiler/flow_node_compiler.hpp"
#include "template_creation/compiler/layout_certification.hpp"
#include "template_creation/compiler/working_elements.hpp"
#include "template_creation/flow/flow_items.hpp"
#include "template_creation/text_capacity/metric_value_reserve.hpp"
#include "template_creation/text_capacity/text_capacity_plan_application.hpp"
#include "template_creation/text_capacity/text_limits.hpp"

namespace qv::template_creation {

namespace {

// Pending fixed-column paths that asked for lines: their top-level index and how many lines.
VerticalGrowthLines vertical_growth_lines_of(const TextCapacityPlan& plan, const SemanticPathSet& pending) {
  // Adjustments that are not pending or ask for no lines leave no entry, so being in the map means
  // the element grows. With 1 top line and 2 bottom lines, the top-level element gets 3. A later
  // adjustment under the same top-level element replaces the earlier count.
  VerticalGrowthLines lines;
  for (const auto& adjustment : plan.adjustments) {
    if (!pending.count(adjustment.path.value)) continue;
    if (adjustment.top_lines == 0 && adjustment.bottom_lines == 0) continue;
    lines[static_cast<long long>(semantic_path_top_level_index(adjustment.path.value))] =
        adjustment.top_lines + adjustment.bottom_lines;
  }
  return lines;
}

// The index comes from a plan, so it is checked before use. The negative test must come first,
// because the cast would turn -1 into a huge unsigned value.
const Json& top_level_element(const Json& elements, long long index, const std::string& component_id) {
  if (index < 0 || static_cast<size_t>(index) >= elements.size())
    throw TemplateGeometryError("component " + component_id + " refers to a missing source element " +
                                std::to_string(index));
  return elements[static_cast<size_t>(index)];
}

// One growing element is enough to mark the whole component as growing.
bool grows_vertically(const SemanticComponentManifest& component, const VerticalGrowthLines& lines) {
  return std::any_of(component.element_indices.begin(), component.element_indices.end(),
                     [&](long long i) { return lines.count(i) > 0; });
}

}  // namespace

slides::SlideLayout compile_semantic_layout(const slides::RawSlideLayout& source, const SemanticSlideManifest& manifest,
                                            const FlexibleSlidePlan& flexible_plan,
                                            const TextCapacityPlan& text_capacity_plan) {
  Json working = working_elements_of(source);
  mark_unsupported_infographics_decorative(working);
  // Annotations come after the infographic marking and write `decorative` too, so for an annotated
  // element the annotation's value stands.
  apply_semantic_annotations(working, manifest);
  reserve_single_line_text_overflow_space(working, manifest, text_capacity_plan);
  normalize_existing_text_box_limits(working);

  // Flow modes are judged on the slide as drawn, before any box grew.
  const Json snapshot = working;
  // These paths are worked out before the capacity plan is applied, because that call needs them
  // to tell which growth to leave pending for the later steps.
  const SemanticPathSet reflow_paths = fixed_column_vertical_reflow_paths(flexible_plan, manifest, working);
  const SemanticPathSet pending = apply_text_capacity_plan(working, text_capacity_plan, reflow_paths);
  const VerticalGrowthLines lines = vertical_growth_lines_of(text_capacity_plan, pending);

  std::vector<size_t> order(manifest.components.size());
  std::iota(order.begin(), order.end(), size_t{0});
  auto first_index = [&](size_t c) {
    const auto& indices = manifest.components[c].element_indices;
    // A component without indices sorts as if it began at element 0. Indices {7, 3} give 3, so the
    // order inside the list does not matter.
    return indices.empty() ? 0LL : *std::min_element(indices.begin(), indices.end());
  };
  // Sorting positions instead of the components leaves the manifest unchanged, and the stable sort
  // keeps manifest order between equal first indices.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return first_index(a) < first_index(b); });

  // The map points into `flexible_plan`, which outlives it. If two regions name the same
  // component, `emplace` keeps the first.
  std::map<std::string, const FlexibleRegionPlan*> regions;
  for (const auto& region : flexible_plan.regions) regions.emplace(region.component_id.value, &region);

  // Measured on the snapshot and in sorted order, so entry k is the drawn box of the component at
  // position k below.
  std::vector<Bounds> initial_bounds;
  for (size_t c : order) initial_bounds.push_back(bounds_for_indices(snapshot, manifest.components[c].element_indices));

  std::vector<Json> components;
  std::vector<bool> growing;
  for (size_t c : order) {
    const SemanticComponentManifest& plan = manifest.components[c];
    const std::string& id = plan.id.value;
    const Bounds bounds = bounds_for_indices(working, plan.element_indices);

    Json elements = Json::array();
    if (auto region = regions.find(id); region != regions.end()) {
      // A component with a flexible region gets a single compiled element in place of its separate
      // source elements.
      elements.push_back(compile_flexible_region(*region->second, working, bounds, snapshot, lines));
    } else {
      // Elements become relative to the component's corner: one at x 140 in a component at x 100
      // is stored at x 40.
      for (long long i : plan.element_indices)
        elements.push_back(localize_top_level_element(top_level_element(working, i, id), bounds.x, bounds.y));
    }
    normalize_dynamic_region_field_limits(elements);

    Json component = Json::object();
    component["id"] = id;
    component["description"] = plan.description;
    component["position"] = Json{{"x", bounds.x}, {"y", bounds.y}};
    component["elements"] = std::move(elements);
    // The trip through the record validates the component and brings it to its stored form before
    // reflow works on it.
    components.push_back(slides::to_stored_json(records::parse<slides::Component>(component)));
    growing.push_back(grows_vertically(plan, lines));
  }

  // Reflow needs all components at once, with the drawn boxes and the growth flags at matching
  // positions.
  reflow_components_after_vertical_capacity(components, initial_bounds, growing);

  Json layout = Json::object();
  layout["id"] = manifest.id.value;
  layout["description"] = manifest.description;
  layout["components"] = Json::array();
  for (auto& component : components) layout["components"].push_back(std::move(component));
  slides::SlideLayout compiled = records::parse<slides::SlideLayout>(layout);
  certify_compiled_layout(compiled);
  return compiled;
}

}  // namespace qv::template_creation
