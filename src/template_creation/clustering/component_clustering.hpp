#pragma once
// The reusable components of a template: the model clusters the components of all certified
// layouts by role, schema, hierarchy and geometry in one call, and a deterministic pass then
// joins merged components whose variants are structurally identical. Blocking.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"
#include "template_creation/certified_loop/certified_json_loop.hpp"

namespace qv::template_creation {

const std::string& cluster_similar_components_system_prompt();

// {"index", "id", "description", "position", "content_bounds", "element_hierarchy",
// "editable_schema"}: what the model sees of one component.
Json component_clustering_summary(const slides::Component& component, long long index);

// Raises records::ValueError for an index outside the components or an index in two groups.
void validate_similarity_groups(const slides::SimilarComponentsList& clusters, size_t component_count);

// One merged component per group (variants in index order) and per ungrouped component, in
// order of the lowest index, ids made unique.
slides::MergedComponents build_merged_components(const std::vector<slides::Component>& components,
                                                 const std::vector<std::vector<long long>>& groups);

// Merged components sharing a variant signature, directly or through others, become one: the
// lowest keeps its id and description and gathers every member's variants in order.
slides::MergedComponents deduplicate_merged_components(const slides::MergedComponents& merged);

// The id unchanged when free, else with the first free "_2", "_3", ... (cut to fit 80
// characters); recorded as used.
std::string unique_merged_component_id(const std::string& id, std::set<std::string>& used);

// Raises the last error of the model loop when every attempt failed. Absent providers: the
// configured template model.
slides::MergedComponents merge_similar_components(
    const slides::SlideLayouts& layouts,
    const std::optional<std::vector<TemplateStructuredProvider>>& providers = std::nullopt);

}  // namespace qv::template_creation
