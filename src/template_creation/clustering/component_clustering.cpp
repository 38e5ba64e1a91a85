/*
 * Turns the components of a whole template into a shorter list of merged components, each holding
 * interchangeable variants. The layouts are flattened into one vector, and a component's place in
 * it is the index that the model sees, the validator checks and the builder reads, so its order
 * must not change during a run. The model's groups are checked, then built into merged components,
 * and a last pass without the model joins those that share a structural signature.
 */
#include "template_creation/clustering/component_clustering.hpp"

#include <algorithm>
#include <map>
#include <numeric>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "json/writers.hpp"
#include "records/record.hpp"
#include "slides/layout_content_schema.hpp"
#include "template_creation/bounds/element_tree.hpp"
#include "template_creation/certified_loop/template_model_providers.hpp"
#include "template_creation/clustering/duplicate_signatures.hpp"
#include "template_creation/plan/plan_response_schemas.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

// Applies only to an id that has to take a numeric suffix; an id that is still free is kept
// whatever its length.
constexpr size_t MERGED_COMPONENT_ID_MAX_LENGTH = 80;

// Layout order, then component order, fixes the indices used in the summaries and the groups.
std::vector<slides::Component> all_components(const slides::SlideLayouts& layouts) {
  std::vector<slides::Component> components;
  for (const auto& layout : layouts.layouts)
    components.insert(components.end(), layout.components.begin(), layout.components.end());
  return components;
}

// Union-find whose every set has its lowest member as root.
struct LowestRootSets {
  // A member whose entry is its own index is a root; at the start each member is a set by itself.
  std::vector<size_t> parent;
  explicit LowestRootSets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  size_t find(size_t i) {
    while (parent[i] != i) {
      // Points the visited member at its grandparent, which shortens later walks without changing
      // the root. Links lead to lower indices, so the walk ends.
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  void unite(size_t a, size_t b) {
    const size_t ra = find(a), rb = find(b);
    // Hanging the higher root under the lower one keeps the lowest member as root: joining 1 and 0
    // sets parent[1] to 0.
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  }
};

}  // namespace

const std::string& cluster_similar_components_system_prompt() {
  static const std::string prompt =
      "Analyze component summaries and create clusters of structurally interchangeable components.\n"
      "\n"
      "# Steps:\n"
      "1. Compare each component's role, editable schema, element hierarchy, geometry, and aspect ratio.\n"
      "2. Group only components that can safely substitute for one another without changing generated content shape.\n"
      "3. Return one complete SimilarComponentsList JSON object.\n"
      "\n"
      "# Rules:\n"
      "- Group components only when they have the same structural role, substantially similar geometry, and "
      "compatible editable-field hierarchy.\n"
      "- Ignore example content. Different topics do not make equivalent components dissimilar, and similar topics do "
      "not make different components equivalent.\n"
      "- Do not group components merely because they share broad words such as title, text, image, or content.\n"
      "- Keep components separate when their region placement, repeated-item arrangement, min/max capacity, connector "
      "geometry, or child schema differs materially.\n"
      "- Each group must contain at least one index; singleton groups are valid.";
  return prompt;
}

// Works on the JSON dump because the size, element walk and schema helpers take JSON; fields that
// are none are left out of it.
Json component_clustering_summary(const slides::Component& component, long long index) {
  records::DumpOptions options;
  options.exclude_none = true;
  const Json json = records::dump(component, options);
  const std::optional<ContentSize> size = component_content_size(json);
  Json hierarchy = Json::array();
  // Flattens the element tree to its types in walk order, with an empty text for an element that
  // has no type.
  for (const Json* element : walk_element_dicts(json["elements"])) hierarchy.push_back(element->value("type", ""));
  const Json schema = slides::get_component_schema(json);
  return Json{
      {"index", index},
      {"id", component.id},
      {"description", component.description},
      {"position", json["position"]},
      {"content_bounds", size ? Json{{"width", size->width}, {"height", size->height}} : Json(nullptr)},
      {"element_hierarchy", std::move(hierarchy)},
      {"editable_schema", schema},
  };
}

// Must pass before the groups reach build_merged_components, which reads the components by these
// indices without a bounds check. With 4 components index 3 passes and index 4 raises.
void validate_similarity_groups(const slides::SimilarComponentsList& clusters, size_t component_count) {
  std::set<long long> seen;
  for (const auto& group : clusters.similar_components) {
    for (long long index : group.indices) {
      if (index >= static_cast<long long>(component_count))
        throw records::ValueError("similar component index " + std::to_string(index) +
                                  " is outside the available range");
      if (seen.count(index))
        throw records::ValueError("component index " + std::to_string(index) +
                                  " appears in more than one similarity group");
    }
    // Recorded only after the group's loop, so the test above compares with earlier groups alone:
    // {0, 2} followed by {2, 3} raises at the second 2.
    seen.insert(group.indices.begin(), group.indices.end());
  }
}

std::string unique_merged_component_id(const std::string& id, std::set<std::string>& used) {
  // The insert tests and claims the id in one step, so a returned id is already taken for the next
  // call.
  if (used.insert(id).second) return id;
  for (int n = 2;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    // The cut makes room for the suffix: "_2" leaves up to 78 characters of the id, "_10" up to
    // 77. Each try starts from the original id, so suffixes do not pile up.
    const std::string candidate = util::utf8::prefix(id, MERGED_COMPONENT_ID_MAX_LENGTH - suffix.size()) + suffix;
    if (used.insert(candidate).second) return candidate;
  }
}

slides::MergedComponents build_merged_components(const std::vector<slides::Component>& components,
                                                 const std::vector<std::vector<long long>>& groups) {
  // Maps each grouped index to a sorted copy of its whole group, so whichever member is met first
  // finds the others.
  std::map<long long, std::vector<long long>> group_of;
  for (auto group : groups) {
    std::sort(group.begin(), group.end());
    for (long long index : group) group_of[index] = group;
  }
  slides::MergedComponents merged;
  std::set<long long> used_indices;
  std::set<std::string> used_ids;
  // With four components and the group {3, 1} the result is 0, then 1 with 3, then 2: the group
  // stands at its lowest index, and 3 is skipped as used when the loop gets there.
  for (long long index = 0; index < static_cast<long long>(components.size()); ++index) {
    if (used_indices.count(index)) continue;
    const auto found = group_of.find(index);
    const std::vector<long long> members = found == group_of.end() ? std::vector<long long>{index} : found->second;
    slides::MergedComponent component;
    component.id = unique_merged_component_id(components[index].id, used_ids);
    component.description = components[index].description;
    for (long long member : members) {
      component.variants.push_back(components[member]);
      used_indices.insert(member);
    }
    merged.components.push_back(std::move(component));
  }
  return merged;
}

slides::MergedComponents deduplicate_merged_components(const slides::MergedComponents& merged) {
  const size_t count = merged.components.size();
  if (count < 2) return merged;
  LowestRootSets sets(count);
  // Holds the first merged component that showed each signature. Links carry over: if 0 has a, 1
  // has b and 2 has both, 2 joins 0 through a, then 1 joins them through b, and one set remains.
  std::map<std::string, size_t> owner_of_signature;
  for (size_t i = 0; i < count; ++i)
    for (const auto& signature : merged_component_variant_signatures(merged.components[i])) {
      const auto [owner, inserted] = owner_of_signature.emplace(signature, i);
      if (!inserted) sets.unite(owner->second, i);
    }
  std::map<size_t, std::vector<size_t>> members_by_root;
  for (size_t i = 0; i < count; ++i) members_by_root[sets.find(i)].push_back(i);
  slides::MergedComponents out;
  for (const auto& [root, members] : members_by_root) {  // roots are the lowest members, so in order
    slides::MergedComponent joined = merged.components[root];
    // The root is also in the member list, so the variants copied with it are cleared, or they
    // would be added twice.
    joined.variants.clear();
    for (size_t member : members)
      joined.variants.insert(joined.variants.end(), merged.components[member].variants.begin(),
                             merged.components[member].variants.end());
    out.components.push_back(std::move(joined));
  }
  return out;
}

slides::MergedComponents merge_similar_components(const slides::SlideLayouts& layouts,
                                                  const std::optional<std::vector<TemplateStructuredProvider>>& providers) {
  const std::vector<slides::Component> components = all_components(layouts);
  // With fewer than two components there is nothing to compare, so no model call is made and no
  // provider is needed.
  if (components.size() < 2) return build_merged_components(components, {});
  spdlog::info("[templates.v2.deduplicate] clustering start components={}", components.size());

  Json summaries = Json::array();
  for (size_t i = 0; i < components.size(); ++i)
    summaries.push_back(component_clustering_summary(components[i], static_cast<long long>(i)));
  CertifiedLoopRequest request;
  request.messages = {llm::SystemMessage{cluster_similar_components_system_prompt()},
                      llm::UserMessage::of_text(json::dumps_indented(Json{{"components", std::move(summaries)}}, true, 2))};
  request.label = "similar component clusters";
  request.response_name = std::string(SIMILAR_COMPONENTS_RESPONSE);
  request.validation_retries = DEFAULT_VALIDATION_RETRIES;
  // An empty provider list is treated like an absent one.
  request.providers = providers && !providers->empty() ? *providers : template_clustering_structured_providers();
  request.max_tokens = TEMPLATE_GENERATION_MAX_COMPLETION_TOKENS;
  const auto clusters = records::parse<slides::SimilarComponentsList>(generate_certified_plan<slides::SimilarComponentsList>(
      request, [&](slides::SimilarComponentsList& c) { validate_similarity_groups(c, components.size()); }));

  std::vector<std::vector<long long>> groups;
  for (const auto& group : clusters.similar_components) groups.push_back(group.indices);
  // Kept beside the deduplicated result because the log reports the difference of the two counts
  // as structural duplicates.
  const slides::MergedComponents built = build_merged_components(components, groups);
  slides::MergedComponents deduplicated = deduplicate_merged_components(built);
  spdlog::info(
      "[templates.v2.deduplicate] clustering complete components={} similar_groups={} merged_components={} "
      "structural_duplicates={}",
      components.size(), groups.size(), deduplicated.components.size(),
      built.components.size() - deduplicated.components.size());
  return deduplicated;
}

}  // namespace qv::template_creation
