/*
 * Selects the annotated text boxes that belong to a given set of top-level elements, by filtering
 * the manifest and checking each path against the element JSON.
 */
#include "template_creation/text_capacity/editable_text_paths.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/bounds/semantic_paths.hpp"

namespace qv::template_creation {

std::vector<std::string> editable_text_paths_for_indices(const std::vector<long long>& indices,
                                                         const SemanticSlideManifest& manifest, const Json& elements) {
  std::set<long long> wanted(indices.begin(), indices.end());
  std::vector<std::string> paths;
  for (const auto& annotation : manifest.annotations) {
    if (annotation.decorative) continue;
    const std::string& path = annotation.path.value;
    try {
      // A text nested inside top-level element 2 is selected by index 2, since only the top-level
      // index is compared.
      if (!wanted.count(static_cast<long long>(semantic_path_top_level_index(path)))) continue;
      const Json& element = element_at_semantic_path(elements, path);
      if (element.value("type", Json()) == "text") paths.push_back(path);
    } catch (const TemplateGeometryError&) {
      continue;
    }
  }
  sort_semantic_paths(paths);
  return paths;
}

}  // namespace qv::template_creation
