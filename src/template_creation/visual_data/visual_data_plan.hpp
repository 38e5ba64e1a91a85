#pragma once
// Checking a visual-data plan against its slide and carrying it out. A replacement takes the
// place of its anchoring element at the same path; consumed top-level elements become empty
// groups, so every other source index stays what it was.
#include <set>
#include <string>

#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"
#include "template_creation/plan/visual_replacements.hpp"

namespace qv::template_creation {

inline constexpr std::string_view CONSUMED_VISUAL_SOURCE_NAME = "consumed_visual_source";

// The pass's validator: every replacement names a candidate with usable bounds, consumes only
// top-level elements, keeps its bounds inside its region, and converts to slide-model data.
// Raises records::ValueError with the rule's message (records::ValidationError when the
// infographic data break the slide model's rules).
void validate_visual_data_replacement_plan(const VisualDataReplacementPlan& plan,
                                           const std::set<std::string>& candidate_paths, const Json& source_elements);

// A chart anchored on a top-level SVG image that a later top-level raster covers for at least
// 80% of its area: the SVG is only the raster's backplate.
bool chart_target_is_covered_by_later_raster(const Json& target, const std::string& path, const Json& source_elements);

// The rewritten slide as a new record (checked as a whole by the slide model); the input stays
// unchanged. Asset URLs the model chose for infographics survive only when they name an image
// of this slide or an icon of the icon set.
slides::RawSlideLayout apply_visual_data_replacement_plan(const slides::RawSlideLayout& source_layout,
                                                          const VisualDataReplacementPlan& plan);

// The replacement element (JSON) for an anchor and one replacement (JSON as the plan writes it).
Json visual_data_replacement_element(const Json& target, const Json& replacement);

// {text, color, font, alignment} as a table cell of the slide model.
Json visual_table_cell_element(const Json& cell);

}  // namespace qv::template_creation
