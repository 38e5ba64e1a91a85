#pragma once
// New text for text, math and text-list elements. The new text becomes runs built on the old
// runs, so a replaced title keeps its font, colour and emphasis; <latex> tags become formula runs.
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

// Runs for `text` on the formatting of `existing_runs`; runs without a font get a copy of
// `fallback_font` when that is an object. "**" is left as written.
Json replacement_runs(const Json& existing_runs, std::string_view text, const Json& fallback_font);

// Only integer limits count (10.0 is no limit). Throws ModelFacingError "{label} must be at
// least {min} character(s)." / "... at most {max} character(s)."; lengths count characters.
void validate_text_length(std::string_view text, const Json* min_length, const Json* max_length,
                          std::string_view label);

// Text and math elements: length-checked against the element's limits, then new runs; `text`
// mirrors the new text unless a run became a formula, when it is removed.
void update_text_element(Json& element, std::string_view text);
// Text lists: item count and item lengths checked, then one run list per item built on the old
// item at the same place.
void update_text_list_element(Json& element, const Json& items);

}  // namespace qv::chat
