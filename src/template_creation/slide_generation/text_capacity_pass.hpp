#pragma once
// The text-capacity pass: how far editable text boxes may grow and how their text aligns.
// Growth without safe room is dropped (for every equivalent item alike), while alignment
// changes stay; repeated fields of equivalent items must carry identical settings.
#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"

namespace qv::template_creation {

// {"semantic_manifest", "flexible_plan", "editable_text_boxes" (sorted by path text),
// "indexed_elements"}.
Json text_capacity_generation_payload(const slides::RawSlideLayout& source_layout, const SemanticSlideManifest& manifest,
                                      const FlexibleSlidePlan& flexible_plan);

// The pass's validator; raises records::ValueError with the first broken rule's message and
// rewrites adjustments whose growth has no safe room.
void validate_text_capacity_plan(TextCapacityPlan& plan, const SemanticSlideManifest& manifest,
                                 const FlexibleSlidePlan& flexible_plan, const Json& source_elements);

}  // namespace qv::template_creation
