/*
 * Prepares the question about text capacity and reconciles the model's answer with what the slide
 * can hold. The payload offers the replaceable text boxes along with the manifest and the flexible
 * plan. Validation tries each requested growth against the original geometry, spreads a failure to
 * the matching fields of repeated items, strips the growth that cannot be had, and only then
 * demands that repeated fields agree. Wrong paths and uneven settings are errors, whereas growth
 * without room is quietly reduced, so validating can change the plan.
 */
#include "template_creation/slide_generation/text_capacity_pass.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "records/record.hpp"
#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/bounds/semantic_paths.hpp"
#include "template_creation/flow/flow_items.hpp"
#include "template_creation/flow/structure_signature.hpp"
#include "template_creation/slide_generation/plan_annotations.hpp"
#include "template_creation/source_slide/source_element_json.hpp"
#include "template_creation/text_capacity/editable_text_paths.hpp"
#include "template_creation/text_capacity/planned_text_capacity.hpp"
#include "template_creation/text_capacity/text_capacity_plan_application.hpp"

namespace qv::template_creation {

namespace {

// The paths of one field across the equivalent items of one flow.
struct RepeatedFieldGroup {
  std::string flow_name;
  size_t field_number = 0;  // from 1
  // One path per item, in item order.
  std::vector<std::string> paths;
};

std::set<std::string> editable_text_paths(const SemanticSlideManifest& manifest, const Json& source_elements) {
  std::set<std::string> paths;
  for (const auto& annotation : manifest.annotations)
    if (!annotation.decorative &&
        element_type(element_at_semantic_path(source_elements, annotation.path.value)) == "text")
      paths.insert(annotation.path.value);
  return paths;
}

// Turns items into fields: three equivalent cards with a heading and a body give two groups of
// three paths, headings as field 1 and bodies as field 2. Position alone pairs the fields, so each
// item must list the same number of text paths.
std::vector<RepeatedFieldGroup> repeated_field_groups(const FlexibleSlidePlan& flexible_plan,
                                                      const SemanticSlideManifest& manifest, const Json& annotated,
                                                      const Json& source_elements) {
  std::vector<RepeatedFieldGroup> groups;
  for (const auto& region : flexible_plan.regions) {
    const FlowsById flows = flows_by_id(region);
    for (const auto& flow : region.flows) {
      const std::vector<SourceIndices> items = flow_node_item_indices(flow, flows);
      // Items that differ in structure form no group, so this flow does not tie their text boxes
      // to each other.
      if (!region_items_are_structurally_equivalent(items, annotated)) continue;
      std::vector<std::vector<std::string>> item_paths;
      for (const auto& item : items) item_paths.push_back(editable_text_paths_for_indices(item, manifest, source_elements));
      for (const auto& paths : item_paths)
        if (paths.size() != item_paths.front().size())
          throw records::ValueError("flexible flow " + flow.name.value + " has incompatible editable text fields");
      for (size_t k = 0; k < item_paths.front().size(); ++k) {
        RepeatedFieldGroup group{flow.name.value, k + 1, {}};
        for (const auto& paths : item_paths) group.paths.push_back(paths[k]);
        groups.push_back(std::move(group));
      }
    }
  }
  return groups;
}

// Only extra lines count, because a reflowing column can make room downwards but not for wider
// text.
bool asks_for_lines(const TextCapacityAdjustment& a) { return a.top_lines > 0 || a.bottom_lines > 0; }

// Compares everything except the path, which necessarily differs between items.
bool same_settings(const TextCapacityAdjustment& a, const TextCapacityAdjustment& b) {
  return a.left_characters == b.left_characters && a.right_characters == b.right_characters &&
         a.top_lines == b.top_lines && a.bottom_lines == b.bottom_lines &&
         a.horizontal_alignment.str() == b.horizontal_alignment.str() &&
         a.vertical_alignment.str() == b.vertical_alignment.str();
}

}  // namespace

Json text_capacity_generation_payload(const slides::RawSlideLayout& source_layout, const SemanticSlideManifest& manifest,
                                      const FlexibleSlidePlan& flexible_plan) {
  const Json elements = source_elements_json(source_layout);
  std::map<std::string, Json> boxes;  // sorted by the path as plain text
  for (const auto& annotation : manifest.annotations) {
    if (annotation.decorative) continue;
    const Json& element = element_at_semantic_path(elements, annotation.path.value);
    if (element_type(element) == "text")
      boxes[annotation.path.value] = Json{{"path", annotation.path.value}, {"element", strip_decorative_fields(element)}};
  }
  Json editable_text_boxes = Json::array();
  for (auto& [path, box] : boxes) editable_text_boxes.push_back(std::move(box));
  return Json{{"semantic_manifest", records::dump(manifest)},
              {"flexible_plan", records::dump(flexible_plan)},
              {"editable_text_boxes", std::move(editable_text_boxes)},
              {"indexed_elements", indexed_elements_payload(elements)}};
}

// Changes the plan in place. The final check runs after unsupported growth has been removed, so a
// plan may already be trimmed when that check throws.
void validate_text_capacity_plan(TextCapacityPlan& plan, const SemanticSlideManifest& manifest,
                                 const FlexibleSlidePlan& flexible_plan, const Json& source_elements) {
  const Json annotated = annotate_source_elements(source_elements, manifest);
  const std::set<std::string> editable = editable_text_paths(manifest, source_elements);
  const SemanticPathSet reflow_paths = fixed_column_vertical_reflow_paths(flexible_plan, manifest, source_elements);

  std::set<std::string> unsupported;
  for (const auto& adjustment : plan.adjustments) {
    const std::string& path = adjustment.path.value;
    if (!editable.count(path)) throw records::ValueError("text capacity path is not an editable text box: " + path);
    if (!text_adjustment_requests_growth(adjustment)) continue;
    // Each trial starts from a fresh copy of the unadjusted slide, so the outcome does not depend
    // on the order of the adjustments.
    Json elements = source_elements;
    const ElementContext context = element_context_at_semantic_path(elements, path);
    try {
      // The result is discarded; what counts is whether the growth is refused. Other exceptions
      // are not caught and end the validation.
      planned_text_capacity(*context.element, context.siblings, context.boundary, adjustment);
    } catch (const TextCapacityGrowthNotApplicable& reason) {
      if (reflow_paths.count(path) && asks_for_lines(adjustment)) continue;  // the column absorbs the lines
      unsupported.insert(path);
      spdlog::info("[templates.v2.generate] ignoring unsupported text-capacity growth path={} reason={}", path,
                   reason.what());
    }
  }

  const std::vector<RepeatedFieldGroup> groups = repeated_field_groups(flexible_plan, manifest, annotated, source_elements);
  // Repeats until nothing is added, because a path can sit in more than one group. With groups b,c
  // and a,b in that order and a unsupported, the first round adds b, the second adds c, and the
  // third finds nothing new. The set only grows, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& group : groups) {
      const bool touched = std::any_of(group.paths.begin(), group.paths.end(), [&](const auto& p) { return unsupported.count(p); });
      if (!touched) continue;
      // The |= runs the insert for each path; a short-circuiting || would stop after the first new
      // one.
      for (const auto& p : group.paths) changed |= unsupported.insert(p).second;
    }
  }

  if (!unsupported.empty()) {
    std::vector<TextCapacityAdjustment> kept;
    for (auto adjustment : plan.adjustments) {
      if (!unsupported.count(adjustment.path.value)) {
        kept.push_back(std::move(adjustment));
        continue;
      }
      // An alignment change needs no extra room and survives: 4 left characters with a new
      // horizontal alignment becomes 0 characters with that alignment. If both alignments are
      // "preserve", nothing is left and the entry is dropped.
      if (adjustment.horizontal_alignment == "preserve" && adjustment.vertical_alignment == "preserve") continue;
      adjustment.left_characters = adjustment.right_characters = adjustment.top_lines = adjustment.bottom_lines = 0;
      kept.push_back(std::move(adjustment));
    }
    plan.adjustments = std::move(kept);
  }

  // The pointers refer to elements of plan.adjustments, so the map has to be built after that
  // vector was replaced above.
  std::map<std::string, const TextCapacityAdjustment*> by_path;
  for (const auto& adjustment : plan.adjustments) by_path[adjustment.path.value] = &adjustment;
  for (const auto& group : groups) {
    std::vector<const TextCapacityAdjustment*> adjusted;
    for (const auto& p : group.paths)
      if (const auto found = by_path.find(p); found != by_path.end()) adjusted.push_back(found->second);
    // A field is adjusted in all items or in none; two of three cards is an error.
    if (adjusted.empty()) continue;
    const std::string field = "text capacity field " + std::to_string(group.field_number) + " in flexible flow " + group.flow_name;
    if (adjusted.size() != group.paths.size()) throw records::ValueError(field + " must be adjusted for every repeated item");
    for (const auto* adjustment : adjusted)
      if (!same_settings(*adjustment, *adjusted.front())) throw records::ValueError(field + " must use identical settings");
  }
}

}  // namespace qv::template_creation
