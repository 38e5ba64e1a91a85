/*
 * Sets out the JSON form of the semantic manifest and checks the rules that span several values. A
 * slide manifest holds components, which claim source elements by index, and annotations, which
 * name elements by path. Each component checks its own indices and their grouping into repeated
 * items; the slide level then checks that component ids and annotation paths do not repeat.
 * Whether the components together cover the slide is not decided here, since the manifest carries
 * no element count.
 */
#include "template_creation/plan/semantic_manifest.hpp"

#include <set>

namespace qv::template_creation {

void SemanticElementAnnotation::describe(rec::Describe<SemanticElementAnnotation>& d) {
  d.name("SemanticElementAnnotation").extra(rec::Extra::forbid);
  d.description("The naming and role decision for one editable candidate element.");
  d.field("path", &SemanticElementAnnotation::path);
  d.field("name", &SemanticElementAnnotation::name);
  d.field("decorative", &SemanticElementAnnotation::decorative);
  // This and the two fields below may be null, so code that reads an annotation must handle each
  // being absent.
  d.field("is_icon", &SemanticElementAnnotation::is_icon)
      .default_null()
      .description("Whether an annotated image is a replaceable icon rather than a content image.");
  d.field("color", &SemanticElementAnnotation::color)
      .default_null()
      .description("Visible foreground color of a replaceable icon, or null for non-icons.");
  d.field("icon_type", &SemanticElementAnnotation::icon_type)
      .default_null()
      .description("Visible icon style: bold, duotone, fill, light, regular, or thin; null for non-icons.");
}

void SemanticComponentManifest::describe(rec::Describe<SemanticComponentManifest>& d) {
  d.name("SemanticComponentManifest").extra(rec::Extra::forbid);
  d.description("One component of the slide, given by the source element indices it takes.");
  d.field("id", &SemanticComponentManifest::id).description("Unique component id within this semantic slide manifest.");
  d.field("description", &SemanticComponentManifest::description).min_length(10).max_length(300);
  d.field("element_indices", &SemanticComponentManifest::element_indices)
      .min_length(1)
      .description(
          "Ascending, unique source indices assigned to this component; all components together must partition the "
          "slide source indices.");
  d.field("repeated_items", &SemanticComponentManifest::repeated_items).default_null();
  d.after([](SemanticComponentManifest& m) {
    for (long long i : m.element_indices)
      if (i < 0) throw rec::ValueError("component element indices must be non-negative");
    // Serves two checks: its size exposes repeated indices here, and its content is what the
    // repeated items must add up to below.
    const std::set<long long> own(m.element_indices.begin(), m.element_indices.end());
    if (own.size() != m.element_indices.size()) throw rec::ValueError("component element indices must be unique");
    // Null means the component has no repeated structure, which is valid and ends the checks.
    if (!m.repeated_items) return;
    if (m.repeated_items->size() < 2) throw rec::ValueError("repeated_items must contain at least two items");
    // The partition test below would miss this case: for indices 0 and 1, [[0, 1], []] still gives
    // the right count and the right set.
    for (const auto& item : *m.repeated_items)
      if (item.empty()) throw rec::ValueError("repeated_items cannot contain an empty item");
    std::set<long long> covered;
    size_t count = 0;
    for (const auto& item : *m.repeated_items) {
      count += item.size();
      covered.insert(item.begin(), item.end());
    }
    // For indices 0 to 3, [[0, 1], [2, 3]] passes. [[0, 1], [1, 2, 3]] has 5 entries but 4
    // distinct values, so the count fails; [[0, 1], [2]] has no repeats but misses 3, so the
    // comparison with own fails. That comparison also rejects indices foreign to the component,
    // negative ones included.
    if (covered.size() != count || covered != own)
      throw rec::ValueError("repeated_items must partition the component element indices");
  });
}

void SemanticSlideManifest::describe(rec::Describe<SemanticSlideManifest>& d) {
  d.name("SemanticSlideManifest").extra(rec::Extra::forbid);
  d.description("The components of one source slide and the names and roles of its editable elements.");
  d.field("id", &SemanticSlideManifest::id);
  d.field("description", &SemanticSlideManifest::description).min_length(10).max_length(300);
  d.field("components", &SemanticSlideManifest::components).min_length(1);
  d.field("annotations", &SemanticSlideManifest::annotations);
  d.after([](SemanticSlideManifest& m) {
    std::set<std::string> ids;
    for (const auto& c : m.components)
      if (!ids.insert(c.id.value).second) throw rec::ValueError("semantic component ids must be unique");
    // Paths are compared as text, and only paths must differ: two annotations may share a name.
    std::set<std::string> paths;
    for (const auto& a : m.annotations)
      if (!paths.insert(a.path.value).second) throw rec::ValueError("semantic annotation paths must be unique");
  });
}

}  // namespace qv::template_creation
