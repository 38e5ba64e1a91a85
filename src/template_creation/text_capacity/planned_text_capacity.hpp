#pragma once
// What one text-capacity adjustment may really do to its box: the requested characters and
// lines, cut to the safe free space around the box, and the `max_length` the grown box holds.
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"

namespace qv::template_creation {

// Growth below this factor of the present area is not worth changing a layout for.
inline constexpr double TEXT_MIN_AREA_GROWTH = 1.08;

struct PlannedTextCapacity {
  Bounds bounds;
  long long max_length = 0;
};

// Throws TextCapacityGrowthNotApplicable with "text capacity path has no explicit bounds:
// {path}", "rotated text boxes cannot be expanded safely: {path}" or "text capacity path has no
// meaningful safe expansion: {path}".
PlannedTextCapacity planned_text_capacity(const Json& element, const std::vector<const Json*>& siblings,
                                          const Bounds& boundary, const TextCapacityAdjustment& adjustment);

// The box as its `position` and `size` give it (missing or non-numeric values count as 0), not
// raised to a minimum size the way element bounds are.
Bounds explicit_text_box(const Json& element);

// Any of the four growth amounts is not zero.
bool text_adjustment_requests_growth(const TextCapacityAdjustment& adjustment);

}  // namespace qv::template_creation
