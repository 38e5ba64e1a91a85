#pragma once
// The items of a flow node as lists of top-level source indices, and their boxes.
#include <map>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"

namespace qv::template_creation {

using FlowsById = std::map<std::string, const FlexibleFlowNodePlan*>;
using SourceIndices = std::vector<long long>;

FlowsById flows_by_id(const FlexibleRegionPlan& region);

// A leaf's indices, or every leaf index below a nested flow in item order. Fails
// (TemplateGeometryError) for a reference to an unknown flow and for flows that refer back to
// themselves.
SourceIndices flow_item_indices(const FlexibleFlowItemPlan& item, const FlowsById& flows);
// One index list per item of the flow.
std::vector<SourceIndices> flow_node_item_indices(const FlexibleFlowNodePlan& flow, const FlowsById& flows);

// The merged bounds of the given top-level elements; fails with "source elements do not have
// derivable bounds" when none of them has bounds (indices outside the list have none).
Bounds bounds_for_indices(const Json& elements, const SourceIndices& indices);

}  // namespace qv::template_creation
