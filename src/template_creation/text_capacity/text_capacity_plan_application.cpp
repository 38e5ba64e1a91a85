/*
 * Applies text-capacity adjustments to a slide's JSON elements one after another. The reflow paths
 * have to be collected first, since they decide whether a refused growth ends the run or is noted
 * as pending. An adjustment that can grow its box gets a new position and size, then new length
 * limits, and last its alignment. Later adjustments work on the elements as the earlier ones left
 * them.
 */
#include "template_creation/text_capacity/text_capacity_plan_application.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/bounds/semantic_paths.hpp"
#include "template_creation/text_capacity/planned_text_capacity.hpp"
#include "template_creation/text_capacity/text_geometry.hpp"
#include "template_creation/text_capacity/text_limits.hpp"

namespace qv::template_creation {

namespace {

// Smaller changes do not count as vertical growth: a box going from 40 to 40.4 high is still
// waiting for its lines, one going to 40.6 is not.
constexpr double REFLOW_GROWTH_TOLERANCE = 0.5;

bool asks_for_lines(const TextCapacityAdjustment& a) { return a.top_lines != 0 || a.bottom_lines != 0; }

// The null default lets a missing or non-string `type` simply compare as unequal; a string default
// would make `value` throw on a number.
bool is_text(const Json& element) { return element.is_object() && element.value("type", Json()) == "text"; }

bool is_non_decorative_annotation(const SemanticSlideManifest& manifest, const std::string& path) {
  for (const auto& a : manifest.annotations)
    if (a.path.value == path && !a.decorative) return true;
  return false;
}

}  // namespace

SemanticPathSet fixed_column_vertical_reflow_paths(const FlexibleSlidePlan& plan, const SemanticSlideManifest& manifest,
                                                   const Json& elements) {
  SemanticPathSet paths;
  for (const auto& region : plan.regions)
    for (const auto& flow : region.flows) {
      if (!(flow.mode == "column")) continue;
      for (const auto& item : flow.items) {
        if (!item.indices || item.indices->size() != 1) continue;
        const long long index = item.indices->front();
        const std::string path = "elements." + std::to_string(index);
        if (!is_non_decorative_annotation(manifest, path)) continue;
        // An index outside the list is skipped here, before the element is read.
        if (!elements.is_array() || index < 0 || static_cast<size_t>(index) >= elements.size()) continue;
        if (is_text(elements[static_cast<size_t>(index)])) paths.insert(path);
      }
    }
  return paths;
}

TextCapacityAdjustment geometry_text_capacity_adjustment(const TextCapacityAdjustment& adjustment,
                                                         const SemanticPathSet& reflow_paths) {
  if (!reflow_paths.count(adjustment.path.value) || !asks_for_lines(adjustment)) return adjustment;
  TextCapacityAdjustment horizontal = adjustment;
  horizontal.top_lines = 0;
  horizontal.bottom_lines = 0;
  return horizontal;
}

void apply_text_alignment_adjustment(Json& element, const TextCapacityAdjustment& adjustment) {
  const bool horizontal = !(adjustment.horizontal_alignment == "preserve");
  const bool vertical = !(adjustment.vertical_alignment == "preserve");
  if (!horizontal && !vertical) return;
  // An `alignment` that is not an object is replaced, because its members are set by key below; an
  // existing object keeps the axis that is to be preserved.
  if (!element.contains("alignment") || !element["alignment"].is_object()) element["alignment"] = Json::object();
  if (horizontal) element["alignment"]["horizontal"] = adjustment.horizontal_alignment.value;
  if (vertical) element["alignment"]["vertical"] = adjustment.vertical_alignment.value;
}

SemanticPathSet apply_text_capacity_plan(Json& elements, const TextCapacityPlan& plan,
                                         const SemanticPathSet& reflow_paths) {
  SemanticPathSet pending;
  for (const auto& adjustment : plan.adjustments) {
    const std::string& path = adjustment.path.value;
    // Looked up anew for each adjustment, so that it reflects the boxes earlier adjustments have
    // grown.
    ElementContext context = element_context_at_semantic_path(elements, path);
    Json& element = *context.element;
    const bool reflow_request = reflow_paths.count(path) && asks_for_lines(adjustment);

    if (text_adjustment_requests_growth(adjustment)) {
      std::optional<PlannedTextCapacity> planned;
      try {
        planned = planned_text_capacity(element, context.siblings, context.boundary, adjustment);
      } catch (const TextCapacityGrowthNotApplicable&) {
        if (!reflow_request) throw;
        // The column can still give the box its lines; sideways growth is tried on its own.
        pending.insert(path);
        const TextCapacityAdjustment horizontal = geometry_text_capacity_adjustment(adjustment, reflow_paths);
        if (text_adjustment_requests_growth(horizontal)) {
          try {
            planned = planned_text_capacity(element, context.siblings, context.boundary, horizontal);
          } catch (const TextCapacityGrowthNotApplicable&) {
            planned.reset();
          }
        }
      }
      if (planned) {
        // Has to be read before `position` and `size` are overwritten, or the comparison below
        // would find no change.
        const Bounds before = explicit_text_box(element);
        element["position"] = Json{{"x", planned->bounds.x}, {"y", planned->bounds.y}};
        element["size"] = Json{{"width", planned->bounds.width}, {"height", planned->bounds.height}};
        element["max_length"] = std::max(text_limit_value(element, "max_length"), planned->max_length);
        element["min_length"] = source_compatible_text_minimum(element);
        // Needs the new size in place: both the line count and the capacity are worked out from
        // it.
        raise_text_limits_for_geometry(element, existing_text_box_line_capacity(element));
        const bool grew_taller = planned->bounds.height > before.height + REFLOW_GROWTH_TOLERANCE;
        const bool moved_up = planned->bounds.y < before.y - REFLOW_GROWTH_TOLERANCE;
        // A box that only grew sideways, say from 200 to 300 wide at the same y and height, has
        // not got its lines, so it stays pending for its column.
        if (reflow_request && !grew_taller && !moved_up) pending.insert(path);
      }
    }
    // Also reached when the adjustment asks for no growth or its growth was put off as pending.
    apply_text_alignment_adjustment(element, adjustment);
  }
  return pending;
}

}  // namespace qv::template_creation
