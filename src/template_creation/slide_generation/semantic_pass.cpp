/*
 * Builds the question for the semantic pass and checks the model's answer against the slide.
 * Candidates are collected by walking the element tree; their paths go into the payload and are
 * also returned as a set, which the validator compares with the annotated paths. Validation goes
 * from the slide as a whole to single elements: component indices, source order, repeated_items,
 * path coverage, and last each annotation against its element's type. The order matters, because
 * an annotation's element is looked up only after its path has proved to be a candidate.
 */
#include "template_creation/slide_generation/semantic_pass.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "slides/slide_enums.hpp"
#include "template_creation/bounds/semantic_paths.hpp"
#include "template_creation/source_slide/source_element_json.hpp"

namespace qv::template_creation {

namespace {

bool is_semantic_type(const std::string& type) {
  return type == "text" || type == "chart" || type == "image" || type == "table" || type == "infographic" ||
         type == "text-list";
}

// ['a', 'b'] the way the messages list paths.
std::string quoted_list(const std::vector<std::string>& paths) {
  std::string text = "[";
  // The first path gets only an opening quote and later ones a comma before it; an empty list
  // gives [].
  for (size_t i = 0; i < paths.size(); ++i) text += (i ? ", '" : "'") + paths[i] + "'";
  return text + "]";
}

// std::set_difference needs both inputs sorted, which std::set guarantees, and its output keeps
// that order, so error messages list paths predictably.
std::vector<std::string> sorted_difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// The icon fields are optional, so presence is checked before value: an image must state is_icon,
// an icon must add color and icon_type, and a photo or a non-image must leave both out.
void validate_annotation(const SemanticElementAnnotation& annotation, const Json& element) {
  const std::string& path = annotation.path.value;
  const std::string type = element_type(element);
  if (type == "image") {
    if (!annotation.is_icon) throw records::ValueError("image annotation must classify is_icon: " + path);
    if (*annotation.is_icon) {
      if (!annotation.color) throw records::ValueError("replaceable icon annotation must classify color: " + path);
      if (!annotation.icon_type) throw records::ValueError("replaceable icon annotation must classify icon_type: " + path);
    } else {
      if (annotation.color) throw records::ValueError("non-icon annotation cannot classify icon color: " + path);
      if (annotation.icon_type) throw records::ValueError("non-icon annotation cannot classify icon type: " + path);
    }
    return;
  }
  if (annotation.is_icon) throw records::ValueError("non-image annotation cannot classify is_icon: " + path);
  if (annotation.color) throw records::ValueError("non-image annotation cannot classify icon color: " + path);
  if (annotation.icon_type) throw records::ValueError("non-image annotation cannot classify icon type: " + path);
  const bool structured = type == "chart" || type == "table" || type == "infographic" || type == "text-list";
  // Text and images may be fixed decoration, but marking a chart, table, infographic or text list
  // as decorative rejects the whole answer.
  if (structured && annotation.decorative)
    throw records::ValueError("structured data element must be replaceable: " + path);
}

}  // namespace

// Missing or wrongly typed data makes this return false instead of throwing, so such an
// infographic simply never becomes a candidate.
bool is_supported_template_infographic(const Json& element) {
  const auto data = element.find("data");
  if (data == element.end() || !data->is_object()) return false;
  const auto type = data->find("type");
  return type != data->end() && type->is_string() &&
         records::enum_from_text<slides::InfographicType>(type->get<std::string>()).has_value();
}

Json semantic_candidates(const Json& elements) {
  Json candidates = Json::array();
  walk_source_elements(elements, [&](const std::string& path, const Json& element) {
    const std::string type = element_type(element);
    // The callback returns nothing, so leaving out an element here does not tell the walk to skip
    // its descendants.
    if (!is_semantic_type(type)) return;
    if (type == "infographic" && !is_supported_template_infographic(element)) return;
    const auto name = element.find("name");
    candidates.push_back(Json{
        {"path", path},
        {"type", type},
        {"current_name", name != element.end() && name->is_string() ? *name : Json(nullptr)},
        {"content_preview", element_content_preview(element)},
    });
  });
  return candidates;
}

std::pair<Json, std::set<std::string>> semantic_generation_payload(const slides::RawSlideLayout& source_layout,
                                                                   const std::optional<TemplateFontMap>& fonts) {
  const Json elements = source_elements_json(source_layout);
  Json candidates = semantic_candidates(elements);
  std::set<std::string> paths;
  for (const auto& candidate : candidates) paths.insert(candidate["path"].get<std::string>());
  Json families = Json::array();
  if (fonts)
    for (const auto& [name, url] : *fonts) families.push_back(name);  // a std::map is sorted by name
  Json payload{
      {"source_layout", Json{{"id", source_layout.id}, {"description", source_layout.description}}},
      {"available_font_families", std::move(families)},
      {"indexed_elements", indexed_elements_payload(elements)},
      {"editable_candidates", std::move(candidates)},
  };
  // The path set was filled before the candidates were moved into the payload, so both describe
  // the same elements.
  return {strip_decorative_fields(payload), std::move(paths)};
}

void validate_semantic_manifest(const SemanticSlideManifest& manifest, size_t source_element_count,
                                const std::set<std::string>& candidate_paths, const Json& source_elements) {
  std::vector<long long> all_indices;
  for (const auto& component : manifest.components)
    all_indices.insert(all_indices.end(), component.element_indices.begin(), component.element_indices.end());
  std::set<long long> expected;
  for (size_t i = 0; i < source_element_count; ++i) expected.insert(static_cast<long long>(i));
  // Both tests are needed. With three elements, 0,1,1 has the right count but lacks 2, while
  // 0,1,2,2 has the right set but one index too many.
  if (all_indices.size() != source_element_count || std::set<long long>(all_indices.begin(), all_indices.end()) != expected)
    throw records::ValueError("components must assign every source index exactly once");
  // Gaps are fine, order is not: 0,3,5 passes and 3,0 fails. Duplicates are already ruled out, so
  // sorted means strictly ascending here.
  for (const auto& component : manifest.components)
    if (!std::is_sorted(component.element_indices.begin(), component.element_indices.end()))
      throw records::ValueError("component " + component.id.value + " must preserve relative source order");
  for (const auto& component : manifest.components)
    if (component.repeated_items) throw records::ValueError("repeated_items must be null in the semantic pass");

  std::set<std::string> annotated;
  for (const auto& annotation : manifest.annotations) annotated.insert(annotation.path.value);
  if (annotated != candidate_paths)
    throw records::ValueError("annotations must exactly cover editable candidates; missing=" +
                              quoted_list(sorted_difference(candidate_paths, annotated)) +
                              " extra=" + quoted_list(sorted_difference(annotated, candidate_paths)));
  for (const auto& annotation : manifest.annotations)
    validate_annotation(annotation, element_at_semantic_path(source_elements, annotation.path.value));
}

}  // namespace qv::template_creation
