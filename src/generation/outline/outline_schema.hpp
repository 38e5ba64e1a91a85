#pragma once
// The response schemas of the outline step: the outline the model writes (with an exact item
// count when one was asked for) and the answer of the web-search query call. The limits are
// demands on the model only; the streamed outline is read leniently, not validated.
#include <optional>

#include "json/json_fwd.hpp"

namespace qv::generation {

// An object with `slides`: exactly `n_slides` items of 100 to 1200 characters when a count is
// given, else at most 50 items.
Json outline_response_schema(std::optional<int> n_slides);

// {"query": text of 1 to 200 characters}, nothing else.
Json web_search_query_schema();

}  // namespace qv::generation
