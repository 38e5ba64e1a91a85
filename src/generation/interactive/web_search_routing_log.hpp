#pragma once
// One log line per step of the interactive road that may search the web: which search the
// settings select, the road it takes and the provider that would actually be asked.
#include <string_view>

namespace qv::generation {

// Never throws: an unsupported choice is logged as such (the outline call itself refuses it).
void log_web_search_routing(std::string_view step, std::string_view presentation_id, bool web_search);

}  // namespace qv::generation
