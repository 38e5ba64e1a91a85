/*
 * Sets out the JSON form of a flexible plan and the checks that a single field cannot express. A
 * plan holds regions, a region holds flow nodes, and a node's items are either source indices or
 * the id of another flow, so the tree is stored as a flat list joined by ids. The describe
 * functions give the field rules, and their after hooks compare fields or list entries and throw
 * ValueError on a conflict.
 */
#include "template_creation/plan/flexible_slide_plan.hpp"

#include <set>

namespace qv::template_creation {

void FlexibleFlowItemPlan::describe(rec::Describe<FlexibleFlowItemPlan>& d) {
  d.name("FlexibleFlowItemPlan").extra(rec::Extra::forbid);
  d.description("One item of a flow: a leaf of source indices or a nested flow.");
  d.field("indices", &FlexibleFlowItemPlan::indices)
      .default_null()
      .description("Ascending, unique source indices for one leaf visual unit; null when flow_id is used.");
  d.field("flow_id", &FlexibleFlowItemPlan::flow_id)
      .default_null()
      .description("Nested flow id; null when indices is used.");
  d.after([](FlexibleFlowItemPlan& item) {
    // Equal flags cover both bad cases at once: both set is ambiguous, both null says nothing.
    if (item.indices.has_value() == item.flow_id.has_value())
      throw rec::ValueError("flow item must contain either indices or flow_id");
    // Past the test above, missing indices mean that flow_id is set, so the index checks do not
    // apply and must not dereference the null list.
    if (!item.indices) return;
    if (item.indices->empty()) throw rec::ValueError("flow item indices cannot be empty");
    for (long long i : *item.indices)
      if (i < 0) throw rec::ValueError("flow item indices must be non-negative");
    // The set drops repeats, so a smaller size reveals them: [3, 3, 5] leaves 2 values against 3
    // entries and is rejected.
    if (std::set<long long>(item.indices->begin(), item.indices->end()).size() != item.indices->size())
      throw rec::ValueError("flow item indices must be unique");
  });
}

void FlexibleFlowNodePlan::describe(rec::Describe<FlexibleFlowNodePlan>& d) {
  d.name("FlexibleFlowNodePlan").extra(rec::Extra::forbid);
  d.description("One flow node: a row, column, grid or group of items.");
  d.field("id", &FlexibleFlowNodePlan::id);
  d.field("name", &FlexibleFlowNodePlan::name);
  d.field("mode", &FlexibleFlowNodePlan::mode)
      .description(
          "Geometry-derived layout: row for aligned horizontal items, column for aligned vertical items, grid for "
          "regular repeated grids, or group for meaningful irregular or overlapping items.");
  // The minimum counts items, not source indices: a node with one leaf of five indices is still
  // too short.
  d.field("items", &FlexibleFlowNodePlan::items)
      .min_length(2)
      .description("Two or more leaf items or nested flow references; never unary.");
}

void FlexibleRegionPlan::describe(rec::Describe<FlexibleRegionPlan>& d) {
  d.name("FlexibleRegionPlan").extra(rec::Extra::forbid);
  d.description("The flow tree of one component, from its root flow.");
  d.field("component_id", &FlexibleRegionPlan::component_id);
  d.field("root_flow_id", &FlexibleRegionPlan::root_flow_id);
  d.field("flows", &FlexibleRegionPlan::flows)
      .min_length(1)
      .description("Only flows reachable exactly once from root_flow_id; omit orphan and shared helper flows.");
  d.after([](FlexibleRegionPlan& region) {
    // Ids are collected per region, so two regions may use the same flow id.
    std::set<std::string> ids;
    for (const auto& f : region.flows)
      if (!ids.insert(f.id.value).second) throw rec::ValueError("flexible flow ids must be unique");
    // Looked up only after the whole list is read, because the root may stand anywhere in flows.
    if (!ids.count(region.root_flow_id.value)) throw rec::ValueError("root_flow_id must reference a declared flow");
  });
}

void FlexibleSlidePlan::describe(rec::Describe<FlexibleSlidePlan>& d) {
  d.name("FlexibleSlidePlan").extra(rec::Extra::forbid);
  d.description("Components whose elements form confident flexible rows, columns, grids or groups.");
  d.field("regions", &FlexibleSlidePlan::regions)
      .description(
          "Confident flexible regions only; use an empty list rather than an invalid, unary, incomplete, or uncertain "
          "region.");
  d.after([](FlexibleSlidePlan& plan) {
    // An empty regions list passes, which keeps the neutral answer valid.
    std::set<std::string> components;
    for (const auto& r : plan.regions)
      if (!components.insert(r.component_id.value).second)
        throw rec::ValueError("a component can contain at most one flexible region");
  });
}

}  // namespace qv::template_creation
