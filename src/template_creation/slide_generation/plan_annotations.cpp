/*
 * Copies a slide's elements and writes each annotation's name and decorative flag over what the
 * source carried.
 */
#include "template_creation/slide_generation/plan_annotations.hpp"

#include <nlohmann/json.hpp>

#include "template_creation/bounds/semantic_paths.hpp"

namespace qv::template_creation {

Json annotate_source_elements(const Json& source_elements, const SemanticSlideManifest& manifest) {
  Json annotated = source_elements;
  for (const auto& annotation : manifest.annotations) {
    // The path is resolved inside the copy, so the caller's elements stay as they were.
    Json& element = element_at_semantic_path(annotated, annotation.path.value);
    element["name"] = annotation.name.value;
    element["decorative"] = annotation.decorative;
  }
  return annotated;
}

}  // namespace qv::template_creation
