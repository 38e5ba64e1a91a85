/*
 * Widens tight one-line metric boxes that the capacity plan leaves alone, so that a slightly
 * longer value still fits on the line. Candidates come from the manifest by name and are then
 * checked for type, line count, rotation and size. The alignment decides which side may move,
 * expand_text_bounds() finds the free space there, and the box takes no more than its safety
 * margin calls for. Elements are edited in place, one annotation after another.
 */
#include "template_creation/text_capacity/metric_value_reserve.hpp"

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/bounds/semantic_paths.hpp"
#include "template_creation/text_capacity/planned_text_capacity.hpp"
#include "template_creation/text_capacity/text_bounds_expansion.hpp"
#include "template_creation/text_capacity/text_geometry.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

constexpr double WIDTH_CHANGE_TOLERANCE = 0.5;

// Compares whole tokens between underscores, ignoring ASCII case and order: "Primary_Metric_Value"
// and "value_metric" match, "metrics_value" and "metric value" do not.
bool names_a_metric_value(const std::string& name) {
  std::set<std::string> tokens;
  size_t start = 0;
  const std::string lower = util::utf8::ascii_lower(name);
  while (true) {
    const size_t cut = lower.find('_', start);
    tokens.insert(lower.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  return tokens.count("metric") && tokens.count("value");
}

std::string horizontal_alignment_of(const Json& element) {
  auto alignment = element.find("alignment");
  if (alignment == element.end() || !alignment->is_object()) return {};
  auto horizontal = alignment->find("horizontal");
  return horizontal != alignment->end() && horizontal->is_string() ? horizontal->get<std::string>() : std::string();
}

}  // namespace

void reserve_single_line_text_overflow_space(Json& elements, const SemanticSlideManifest& manifest,
                                             const TextCapacityPlan& plan) {
  // Boxes with planned growth are left out below, so they are not widened a second time. An
  // adjustment that only changes alignment does not count as growth, and its box can still get the
  // reserve.
  std::set<std::string> growing;
  for (const auto& a : plan.adjustments)
    if (text_adjustment_requests_growth(a)) growing.insert(a.path.value);

  for (const auto& annotation : manifest.annotations) {
    if (annotation.decorative || !names_a_metric_value(annotation.name.value)) continue;
    if (growing.count(annotation.path.value)) continue;
    ElementContext context;
    try {
      // The lookup is repeated for each annotation because earlier rounds may have moved or
      // widened elements.
      context = element_context_at_semantic_path(elements, annotation.path.value);
    } catch (const TemplateGeometryError&) {
      continue;  // an annotation that names nothing has no box to widen
    }
    Json& element = *context.element;
    if (element.value("type", Json()) != "text" || existing_text_box_line_capacity(element) != 1) continue;
    if (!text_rotation_is_upright(element) || !has_object(element, "position") || !has_object(element, "size")) continue;
    const Bounds initial = explicit_text_box(element);
    if (initial.width <= 0 || initial.height <= 0) continue;

    const std::string alignment = horizontal_alignment_of(element);
    GrowthDirections directions;
    if (alignment == "right") {
      directions.left = true;
    } else if (alignment == "center" || alignment == "justify") {
      directions.left = directions.right = true;
    } else {
      // Left-aligned text grows to the right, and so does text with a missing or unknown
      // alignment.
      directions.right = true;
    }
    const Bounds available = expand_text_bounds(initial, context.siblings, context.boundary, directions, element);
    // Chosen so that the old width is the safety factor's share of the new one: with a factor of
    // 0.85, a width of 85 gives 100, so extra is 15.
    const double extra = initial.width / TEXT_CAPACITY_SAFETY_FACTOR - initial.width;

    double left = initial.x, right = initial.right();
    // Each side gets half of the extra and is limited on its own. With an extra of 15 and no room
    // on the left, the box gains 7.5 on the right; the lost half is not moved over.
    if (directions.left && directions.right) {
      left = std::max(available.x, initial.x - extra / 2);
      right = std::min(available.right(), initial.right() + extra / 2);
    } else if (directions.left) {
      left = std::max(available.x, initial.x - extra);
    } else {
      right = std::min(available.right(), initial.right() + extra);
    }
    const double width = right - left;
    // Gains of half a unit or less are ignored, which leaves the position and size exactly as they
    // were.
    if (width > initial.width + WIDTH_CHANGE_TOLERANCE) {
      element["position"]["x"] = round_to_2_decimals(left);
      element["size"]["width"] = round_to_2_decimals(width);
    }
  }
}

}  // namespace qv::template_creation
