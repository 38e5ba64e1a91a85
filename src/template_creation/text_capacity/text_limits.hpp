#pragma once
// The length limits of editable text boxes follow their geometry: the minimum never asks for
// more than the source text has, the maximum grows to what the box can hold.
#include "json/json_fwd.hpp"

namespace qv::template_creation {

// 1 for an empty text; otherwise the smaller of the existing `min_length` (0 or missing
// counts as 1) and the text length, at least 1.
long long source_compatible_text_minimum(const Json& element);

// Sets `min_length` to the source-compatible minimum and raises (never lowers) `max_length` to
// the estimated capacity for `max_lines` lines.
void raise_text_limits_for_geometry(Json& element, long long max_lines);

// Raises the limits of every editable text box of the trees (decorative exactly false) for the
// lines its present box holds.
void normalize_existing_text_box_limits(Json& elements);

// The element's integer limit (missing or not a number counts as 0).
long long text_limit_value(const Json& element, const char* key);

}  // namespace qv::template_creation
