#pragma once
// The regions of a source slide that may draw a chart, table, infographic or list as a picture
// or as loose shapes: groups, containers and non-icon images big enough to hold one.
#include <set>
#include <string>
#include <utility>

#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"

namespace qv::template_creation {

inline constexpr double VISUAL_REGION_MIN_WIDTH = 24;
inline constexpr double VISUAL_REGION_MIN_HEIGHT = 12;

// {"path", "type", "name", "position", "size", "content_preview"} per group, container or
// non-icon image anywhere in the tree whose bounds are at least 24 x 12 px, in walk order.
Json visual_data_region_candidates(const Json& elements);

// The payload of the visual-data pass ("source_layout", "indexed_elements",
// "visual_region_candidates") and the set of candidate paths.
std::pair<Json, std::set<std::string>> visual_data_generation_payload(const slides::RawSlideLayout& source_layout);

}  // namespace qv::template_creation
