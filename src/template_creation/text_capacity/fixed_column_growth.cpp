/*
 * Gives the text children of a fixed column the extra lines requested for their source elements.
 * Each child is paired with its plan by position, its starting line count is measured on the
 * snapshot size, and then its height and text limits are raised. Only the height changes here, so
 * moving the following children down is left to the flow layout.
 */
#include "template_creation/text_capacity/fixed_column_growth.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "template_creation/text_capacity/text_geometry.hpp"
#include "template_creation/text_capacity/text_limits.hpp"

namespace qv::template_creation {

namespace {

constexpr double HEIGHT_CHANGE_TOLERANCE = 0.5;

double size_value(const Json& element, const char* key) {
  auto size = element.find("size");
  if (size == element.end() || !size->is_object()) return 0;
  auto value = size->find(key);
  return value == size->end() ? 0 : coerce_number(*value).value_or(0);
}

}  // namespace

void apply_requested_fixed_column_vertical_growth(Json& children, const std::vector<FlexibleFlowItemPlan>& item_plans,
                                                  const std::vector<MaybeBounds>& initial_item_bounds,
                                                  const VerticalGrowthLines& vertical_growth_lines) {
  if (!children.is_array()) return;
  const size_t count = std::min(children.size(), item_plans.size());
  for (size_t i = 0; i < count; ++i) {
    Json& child = children[i];
    const FlexibleFlowItemPlan& item = item_plans[i];
    if (!child.is_object() || child.value("type", Json()) != "text" || !item.indices) continue;
    long long requested = 0;
    // Several source elements can share one child, and the largest request wins: requests of 1 and
    // 2 lines give 2, not 3.
    for (long long index : *item.indices)
      if (auto it = vertical_growth_lines.find(index); it != vertical_growth_lines.end())
        requested = std::max(requested, it->second);
    if (requested < 1 || !child.contains("size") || !child["size"].is_object()) continue;

    // The column measured the child before any growth; its snapshot height is the start.
    const MaybeBounds initial = i < initial_item_bounds.size() ? initial_item_bounds[i] : std::nullopt;
    // The child's own width comes first and the snapshot only replaces a width of 0; for the
    // height it is the other way round.
    double width = size_value(child, "width");
    if (width == 0 && initial) width = initial->width;
    const double height = initial ? initial->height : size_value(child, "height");
    // Measuring on a copy keeps growth already applied to the child from being counted as starting
    // lines.
    Json probe = child;
    probe["size"] = Json{{"width", width}, {"height", height}};
    const long long initial_lines = existing_text_box_line_capacity(probe);
    const long long target_lines = std::min(TEXT_CAPACITY_MAX_LINES, initial_lines + requested);

    const double line_height = text_capacity_geometry(child).line_height;
    const double target_height = static_cast<double>(target_lines) * line_height;
    // With 2 initial lines, 3 requested and a line height of 20, the target is 5 lines or 100
    // high. A child that is already tall enough keeps its height, so this step never shrinks it.
    if (target_height > size_value(child, "height") + HEIGHT_CHANGE_TOLERANCE)
      child["size"]["height"] = round_to_2_decimals(target_height);
    // The limits are handled even when the height stayed as it was.
    raise_text_limits_for_geometry(child, target_lines);
  }
}

}  // namespace qv::template_creation
