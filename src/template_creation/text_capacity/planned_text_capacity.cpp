/*
 * Works out how far one text box can really grow for a requested adjustment and how many
 * characters it then holds. The request is converted from characters and lines into distances,
 * limited to the free space around the box, and rejected with TextCapacityGrowthNotApplicable when
 * too little is gained. Nothing is written to the element; the caller receives the new bounds and
 * the new length limit. The two small helpers at the top also serve the metric value reserve.
 */
#include "template_creation/text_capacity/planned_text_capacity.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/text_capacity/text_bounds_expansion.hpp"
#include "template_creation/text_capacity/text_geometry.hpp"
#include "template_creation/text_capacity/text_limits.hpp"

namespace qv::template_creation {

namespace {

}  // namespace

// Missing or non-numeric members read as 0, so a box without a position looks as if it sat at the
// origin. Callers therefore check for both objects first and reject a width or height that is not
// positive.
Bounds explicit_text_box(const Json& element) {
  auto number = [&](const char* object, const char* key) {
    auto o = element.find(object);
    if (o == element.end() || !o->is_object()) return 0.0;
    auto v = o->find(key);
    return v == o->end() ? 0.0 : coerce_number(*v).value_or(0.0);
  };
  return Bounds{number("position", "x"), number("position", "y"), number("size", "width"), number("size", "height")};
}

bool text_adjustment_requests_growth(const TextCapacityAdjustment& adjustment) {
  return adjustment.left_characters != 0 || adjustment.right_characters != 0 || adjustment.top_lines != 0 ||
         adjustment.bottom_lines != 0;
}

PlannedTextCapacity planned_text_capacity(const Json& element, const std::vector<const Json*>& siblings,
                                          const Bounds& boundary, const TextCapacityAdjustment& adjustment) {
  const std::string& path = adjustment.path.value;
  if (!element.is_object() || !has_object(element, "position") || !has_object(element, "size"))
    throw TextCapacityGrowthNotApplicable("text capacity path has no explicit bounds: " + path);
  if (!text_rotation_is_upright(element))
    throw TextCapacityGrowthNotApplicable("rotated text boxes cannot be expanded safely: " + path);
  const Bounds initial = explicit_text_box(element);

  // Only the sides with a positive amount are opened, so the search for free space does not extend
  // the box where no growth was asked for.
  GrowthDirections directions;
  directions.left = adjustment.left_characters > 0;
  directions.right = adjustment.right_characters > 0;
  directions.top = adjustment.top_lines > 0;
  directions.bottom = adjustment.bottom_lines > 0;
  const Bounds safe = expand_text_bounds(initial, siblings, boundary, directions, element);

  const TextCapacityGeometry g = text_capacity_geometry(element);
  const double character_width = estimated_text_character_width(element, g.font_size);
  // Each edge moves by the requested distance or up to the safe limit, whichever is nearer. With
  // characters 8 wide, 5 right_characters ask for 40; if only 25 is free, the right edge moves by
  // 25.
  const double left =
      std::max(safe.x, initial.x - static_cast<double>(adjustment.left_characters) * character_width);
  const double top = std::max(safe.y, initial.y - static_cast<double>(adjustment.top_lines) * g.line_height);
  const double right =
      std::min(safe.right(), initial.right() + static_cast<double>(adjustment.right_characters) * character_width);
  const double bottom =
      std::min(safe.bottom(), initial.bottom() + static_cast<double>(adjustment.bottom_lines) * g.line_height);
  // Taking the larger size keeps the box from becoming narrower or lower than it was.
  const Bounds expanded{round_to_2_decimals(left), round_to_2_decimals(top),
                        round_to_2_decimals(std::max(initial.width, right - left)),
                        round_to_2_decimals(std::max(initial.height, bottom - top))};

  // The gain is judged as a ratio of areas after limiting and rounding, so a request that is
  // mostly blocked by neighbors fails here even though its amounts were large.
  if (initial.width <= 0 || initial.height <= 0 || expanded.area() < TEXT_MIN_AREA_GROWTH * initial.area())
    throw TextCapacityGrowthNotApplicable("text capacity path has no meaningful safe expansion: " + path);

  // The capacity is estimated on a resized copy, so that both the line count and the characters
  // reflect the new box.
  Json grown = element;
  grown["size"] = Json{{"width", expanded.width}, {"height", expanded.height}};
  const long long capacity = estimated_text_capacity(grown, existing_text_box_line_capacity(grown));
  // An existing max_length is never lowered: with a limit of 60 and an estimate of 48, the result
  // stays 60.
  return {expanded, std::max(text_limit_value(element, "max_length"), capacity)};
}

}  // namespace qv::template_creation
