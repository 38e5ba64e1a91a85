/*
 * Checks a flexible plan against the semantic manifest and the source geometry, region by region.
 * A depth-first walk from the root flow gathers the source indices and settles each flow's mode on
 * the way back up, and the totals are then compared with the region's component. Broken structure
 * throws, while a mode the geometry does not support is rewritten in the plan itself.
 */
#include "template_creation/slide_generation/flexible_pass.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "records/record.hpp"
#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/flow/fixed_flow_geometry.hpp"
#include "template_creation/flow/flow_items.hpp"
#include "template_creation/flow/repeat_geometry.hpp"
#include "template_creation/flow/structure_signature.hpp"
#include "template_creation/slide_generation/plan_annotations.hpp"
#include "template_creation/source_slide/source_element_json.hpp"

namespace qv::template_creation {

namespace {

// One region's walk: what its leaves and references reached.
struct RegionWalk {
  const FlexibleRegionPlan& region;
  const Json& annotated;
  const Json& source_elements;
  // Pointers into region.flows, through which modes are rewritten; the vector must not be resized
  // while the walk is alive.
  std::map<std::string, FlexibleFlowNodePlan*> flows;
  std::vector<long long> leaf_indices;        // every leaf's indices, leaf after leaf
  std::vector<std::string> referenced_flows;  // every nested reference, in walk order

  // Returns every source index below the flow, item after item. Nested flows are finished first,
  // so their modes are settled before the parent's. ancestors holds just the path from the root to
  // this flow, so a flow met on two separate branches is not taken for a cycle.
  SourceIndices visit(const std::string& flow_id, std::vector<std::string>& ancestors) {
    // This has to come before the descent, since a flow that refers back to itself would otherwise
    // recurse without end.
    if (std::find(ancestors.begin(), ancestors.end(), flow_id) != ancestors.end())
      throw records::ValueError("flexible flow tree contains a cycle at " + flow_id);
    const auto found = flows.find(flow_id);
    if (found == flows.end()) throw records::ValueError("flexible flow references unknown flow " + flow_id);
    FlexibleFlowNodePlan& flow = *found->second;
    ancestors.push_back(flow_id);
    std::vector<SourceIndices> items;
    for (const auto& item : flow.items) {
      if (item.indices) {
        // Equal neighbours count as sorted, so a leaf of 3, 3 gets past this test and is caught by
        // the reuse check below.
        if (!std::is_sorted(item.indices->begin(), item.indices->end()))
          throw records::ValueError("flexible flow " + flow.name.value + " must preserve source order inside each leaf");
        leaf_indices.insert(leaf_indices.end(), item.indices->begin(), item.indices->end());
        items.push_back(*item.indices);
      } else {
        referenced_flows.push_back(item.flow_id->value);
        items.push_back(visit(item.flow_id->value, ancestors));
      }
    }
    ancestors.pop_back();

    SourceIndices flattened;
    for (const auto& indices : items) flattened.insert(flattened.end(), indices.begin(), indices.end());
    // Items 0, 1 and 1, 2 flatten to four entries but three distinct ones, so the flow is refused.
    if (std::set<long long>(flattened.begin(), flattened.end()).size() != flattened.size())
      throw records::ValueError("flexible flow " + flow.name.value + " reuses source indices");
    if (flow.mode.str() != "group") settle_mode(flow, items);
    return flattened;
  }

  // The model's mode stands only when the geometry infers the same one.
  void settle_mode(FlexibleFlowNodePlan& flow, const std::vector<SourceIndices>& items) {
    const std::string requested = flow.mode.str();
    std::string inferred;
    try {
      // Items of equal structure are measured as a repeat, the others as a fixed flow. Structure
      // is compared on the annotated elements, geometry on the plain source elements.
      inferred = region_items_are_structurally_equivalent(items, annotated)
                     ? infer_repeat_geometry(items, source_elements).mode
                     : infer_fixed_flow_geometry(items, source_elements).mode;
    } catch (const std::invalid_argument& reason) {
      // An invalid_argument from the inference means that no mode could be derived, which costs
      // the flow its mode but not the plan its validity.
      flow.mode = FlexibleFlowMode("group");
      spdlog::info("[templates.v2.generate] preserving flexible flow as group name={} requested_mode={} reason={}",
                   flow.name.value, requested, reason.what());
      return;
    }
    if (inferred != requested) {
      // The inferred mode is not adopted either: a requested row that measures as a column becomes
      // a group.
      flow.mode = FlexibleFlowMode("group");
      spdlog::info("[templates.v2.generate] preserving flexible flow as group name={} requested_mode={} inferred_mode={}",
                   flow.name.value, requested, inferred);
    }
  }
};

void validate_region(FlexibleRegionPlan& region, const SemanticSlideManifest& manifest, const Json& annotated,
                     const Json& source_elements) {
  const auto component = std::find_if(manifest.components.begin(), manifest.components.end(),
                                      [&](const auto& c) { return c.id.value == region.component_id.value; });
  if (component == manifest.components.end())
    throw records::ValueError("flexible region references unknown component " + region.component_id.value);

  RegionWalk walk{region, annotated, source_elements, {}, {}, {}};
  for (auto& flow : region.flows) walk.flows.emplace(flow.id.value, &flow);
  std::vector<std::string> ancestors;
  const SourceIndices reached = walk.visit(region.root_flow_id.value, ancestors);

  // Equality of the sets refuses both gaps and foreign indices: for a component of 0, 1, 2,
  // reaching 0, 1 fails, and so does reaching 0, 1, 2, 3.
  const std::set<long long> reached_set(reached.begin(), reached.end());
  if (reached_set != std::set<long long>(component->element_indices.begin(), component->element_indices.end()))
    throw records::ValueError("flexible region for " + region.component_id.value + " must partition its entire component");
  if (std::set<long long>(walk.leaf_indices.begin(), walk.leaf_indices.end()).size() != walk.leaf_indices.size())
    throw records::ValueError("flexible flow tree must reference each source index once");
  // The root is added by hand because no item refers to it. References to undeclared flows have
  // already thrown in visit, so a difference here means a declared flow that nothing reaches.
  std::set<std::string> reachable(walk.referenced_flows.begin(), walk.referenced_flows.end());
  reachable.insert(region.root_flow_id.value);
  std::set<std::string> declared;
  for (const auto& flow : region.flows) declared.insert(flow.id.value);
  if (reachable != declared) throw records::ValueError("every declared flexible flow must be reachable from the root");
  if (std::set<std::string>(walk.referenced_flows.begin(), walk.referenced_flows.end()).size() !=
      walk.referenced_flows.size())
    throw records::ValueError("nested flexible flows cannot be shared by multiple parent items");
}

}  // namespace

Json flexible_generation_payload(const slides::RawSlideLayout& source_layout, const SemanticSlideManifest& manifest) {
  return Json{{"semantic_manifest", records::dump(manifest)},
              {"indexed_elements", indexed_elements_payload(source_elements_json(source_layout))}};
}

// The plan is changed in place, and modes may already have been rewritten in earlier regions when
// a later one throws. A plan without regions passes unchanged.
void validate_flexible_plan(FlexibleSlidePlan& plan, const SemanticSlideManifest& manifest, const Json& source_elements) {
  const Json annotated = annotate_source_elements(source_elements, manifest);
  for (auto& region : plan.regions) validate_region(region, manifest, annotated, source_elements);
}

}  // namespace qv::template_creation
