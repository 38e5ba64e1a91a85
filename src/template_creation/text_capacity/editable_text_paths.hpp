#pragma once
// The editable text boxes that a set of source elements brings into a component.
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/plan/semantic_manifest.hpp"

namespace qv::template_creation {

// The manifest's non-decorative annotation paths whose top-level index is among `indices` and
// whose element is a text, in path order. Paths that name no element are left out.
std::vector<std::string> editable_text_paths_for_indices(const std::vector<long long>& indices,
                                                         const SemanticSlideManifest& manifest, const Json& elements);

}  // namespace qv::template_creation
