#pragma once
// The flexible-region pass: for some components a flow tree of rows, columns, grids and groups
// over their source elements. A requested mode that the geometry does not bear out becomes
// "group", which keeps the items where they are; structural faults reject the plan.
#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/plan/semantic_manifest.hpp"

namespace qv::template_creation {

// {"semantic_manifest": the manifest with every field, "indexed_elements"}.
Json flexible_generation_payload(const slides::RawSlideLayout& source_layout, const SemanticSlideManifest& manifest);

// The pass's validator; raises records::ValueError with the first broken rule's message and
// turns flows whose geometry does not fit their mode into "group" flows.
void validate_flexible_plan(FlexibleSlidePlan& plan, const SemanticSlideManifest& manifest, const Json& source_elements);

}  // namespace qv::template_creation
