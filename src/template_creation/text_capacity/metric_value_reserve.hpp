#pragma once
// Compact metric values ("42%", "$1.2M") are set on one line in boxes drawn tight around the
// source text; a generated value of a few more characters would wrap. Such boxes get the
// extra width their safety margin implies, taken from the free space beside them.
#include "json/json_fwd.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"

namespace qv::template_creation {

// For every non-decorative annotation named with both the tokens "metric" and "value" whose
// path the plan does not grow: a single-line, upright text box with explicit positive bounds
// widens by up to width / 0.85 - width, towards the side its horizontal alignment leaves free.
// `max_length` is left alone. Changes `elements` in place.
void reserve_single_line_text_overflow_space(Json& elements, const SemanticSlideManifest& manifest,
                                             const TextCapacityPlan& plan);

}  // namespace qv::template_creation
