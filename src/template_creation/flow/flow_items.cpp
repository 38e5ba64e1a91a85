/*
 * Turns flow items into flat lists of source indices by walking nested flows depth first, then
 * merges the elements at such indices into one box. The flow map holds pointers into the region
 * passed to flows_by_id, so that region must outlive the map and keep its flows in place. Both
 * index functions share the same recursive walk and differ in how they seed its set of open flows.
 */
#include "template_creation/flow/flow_items.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"

namespace qv::template_creation {

namespace {

void collect_indices(const FlexibleFlowItemPlan& item, const FlowsById& flows, std::set<std::string>& open,
                     SourceIndices& out) {
  if (item.indices) {
    out.insert(out.end(), item.indices->begin(), item.indices->end());
    return;
  }
  if (!item.flow_id) return;
  const std::string& id = item.flow_id->value;
  auto it = flows.find(id);
  if (it == flows.end() || !it->second) throw TemplateGeometryError("flow item references an unknown flow: " + id);
  // A flow that contains itself has no finite list of leaves.
  if (!open.insert(id).second) throw TemplateGeometryError("flexible flows cannot contain themselves: " + id);
  for (const auto& nested : it->second->items) collect_indices(nested, flows, open, out);
  // Only flows on the current path stay in the set, so two sibling items may reference the same
  // flow; without this erase the second one would be reported as a cycle.
  open.erase(id);
}

}  // namespace

FlowsById flows_by_id(const FlexibleRegionPlan& region) {
  FlowsById out;
  // With a duplicate id, emplace keeps the first flow and ignores the later one.
  for (const auto& flow : region.flows) out.emplace(flow.id.value, &flow);
  return out;
}

SourceIndices flow_item_indices(const FlexibleFlowItemPlan& item, const FlowsById& flows) {
  SourceIndices out;
  std::set<std::string> open;
  collect_indices(item, flows, open, out);
  return out;
}

std::vector<SourceIndices> flow_node_item_indices(const FlexibleFlowNodePlan& flow, const FlowsById& flows) {
  std::vector<SourceIndices> out;
  // Seeding with the flow's own id makes an item that leads back to it fail at once, not one level
  // deeper.
  std::set<std::string> open{flow.id.value};
  for (const auto& item : flow.items) {
    SourceIndices indices;
    collect_indices(item, flows, open, indices);
    out.push_back(std::move(indices));
  }
  return out;
}

Bounds bounds_for_indices(const Json& elements, const SourceIndices& indices) {
  std::vector<MaybeBounds> boxes;
  if (elements.is_array())
    for (long long i : indices)
      if (i >= 0 && static_cast<size_t>(i) < elements.size()) boxes.push_back(element_bounds(elements[static_cast<size_t>(i)]));
  const MaybeBounds merged = merge_bounds(boxes);
  if (!merged) throw TemplateGeometryError("source elements do not have derivable bounds");
  return *merged;
}

}  // namespace qv::template_creation
