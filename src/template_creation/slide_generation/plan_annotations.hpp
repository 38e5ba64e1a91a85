#pragma once
// The source elements as the manifest sees them: each annotated element carries the
// annotation's name and decorative flag, which the structural comparisons of flow items read.
#include "json/json_fwd.hpp"
#include "template_creation/plan/semantic_manifest.hpp"

namespace qv::template_creation {

// A copy of the elements with every annotation's `name` and `decorative` set on its element.
Json annotate_source_elements(const Json& source_elements, const SemanticSlideManifest& manifest);

}  // namespace qv::template_creation
