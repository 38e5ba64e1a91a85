#pragma once
// The flexible-region pass's answer: for some components, a tree of flow nodes (rows,
// columns, grids, groups) over their source elements. The model's mode is only a proposal;
// the flow geometry inference decides from the bounds.
#include <optional>
#include <string>
#include <vector>

#include "template_creation/plan/plan_field_types.hpp"

namespace qv::template_creation {

namespace rec = qv::records;

// Either a leaf of source indices or a reference to a nested flow, never both.
struct FlexibleFlowItemPlan {
  std::optional<std::vector<long long>> indices;
  std::optional<Identifier> flow_id;
  bool is_leaf() const { return indices.has_value(); }
  static void describe(rec::Describe<FlexibleFlowItemPlan>& d);
};

using FlexibleFlowMode = TextChoice<"row", "column", "grid", "group">;

struct FlexibleFlowNodePlan {
  Identifier id;
  Identifier name;
  FlexibleFlowMode mode;
  std::vector<FlexibleFlowItemPlan> items;  // two or more
  static void describe(rec::Describe<FlexibleFlowNodePlan>& d);
};

struct FlexibleRegionPlan {
  Identifier component_id;
  Identifier root_flow_id;
  std::vector<FlexibleFlowNodePlan> flows;
  static void describe(rec::Describe<FlexibleRegionPlan>& d);
};

// An empty plan is the neutral answer: no component becomes flexible.
struct FlexibleSlidePlan {
  std::vector<FlexibleRegionPlan> regions;
  static void describe(rec::Describe<FlexibleSlidePlan>& d);
};

}  // namespace qv::template_creation
