#pragma once
// Compiling the flow tree of a flexible region into flex, grid and group elements. The plan
// only says which elements belong to which item; the mode, order, gaps, sizes and names come
// from the geometry of the items.
#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"
#include "template_creation/flow/flow_items.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/text_capacity/fixed_column_growth.hpp"

namespace qv::template_creation {

// One compiled flow node with its items, relative to `node_bounds` (stage coordinates of the
// working elements). `working` holds the elements after text-capacity growth; `snapshot` the
// same elements before it, from which the flow modes are inferred. Recursive for nested flows.
// Fails with TemplateGeometryError: the flow-geometry refusals, "flexible flow {name} has
// incompatible fields", or a reference to an element or flow that does not exist.
Json compile_flow_node(const FlexibleFlowNodePlan& flow, const FlowsById& flows, const Json& working,
                       const Bounds& node_bounds, const Json& snapshot,
                       const VerticalGrowthLines& vertical_growth_lines);

// The compiled root flow of the region, placed at (0, 0) of the component whose bounds are
// given.
Json compile_flexible_region(const FlexibleRegionPlan& region, const Json& working, const Bounds& component_bounds,
                             const Json& snapshot, const VerticalGrowthLines& vertical_growth_lines);

}  // namespace qv::template_creation
