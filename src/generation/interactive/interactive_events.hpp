#pragma once
// The frames of the outline and slide streams: every one has the event name "response" and one
// JSON object whose `type` says what it carries.
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::generation {

std::string status_event(std::string_view status);
std::string chunk_event(std::string_view chunk);
std::string error_event(std::string_view detail);
// {"type": "complete", "presentation": <presentation>}
std::string presentation_complete_event(const Json& presentation);
std::string slide_assets_event(long long slide_index, const Json& slide, const Json& warnings);

}  // namespace qv::generation
