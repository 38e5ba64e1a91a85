#pragma once
// Checks an infographic data object against its kind's contract (the renderers draw from it
// as it stands, so bad data is refused rather than repaired).
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

// A copy of `data` with "type" set to `type`. The first broken rule throws
// records::ValueError with the rule's message, e.g. "gauge requires numeric min_value,
// max_value, and value." The element records run structural data through this too.
Json normalize_infographic_data(std::string_view type, const Json& data);

}  // namespace qv::slides
