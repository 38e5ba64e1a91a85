#pragma once
// Text leaves of a fixed column that asked for more lines get them by growing downwards
// inside their column, which the flow layout then pushes apart.
#include <map>
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"

namespace qv::template_creation {

// Source index -> extra lines requested for it.
using VerticalGrowthLines = std::map<long long, long long>;

// For each compiled child of a fixed column with its item plan and its initial (geometry
// snapshot) bounds: a text leaf that asks for at least one line grows to min(12, its present
// lines + the requested lines) and has its limits raised for them. Changes `children` in place.
void apply_requested_fixed_column_vertical_growth(Json& children, const std::vector<FlexibleFlowItemPlan>& item_plans,
                                                  const std::vector<MaybeBounds>& initial_item_bounds,
                                                  const VerticalGrowthLines& vertical_growth_lines);

}  // namespace qv::template_creation
