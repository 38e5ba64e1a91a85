#pragma once
// The content schema of an infographic element: its data in the contract of its kind. The item
// counts that some kinds demand (exactly four, an even number) are checked when the data is
// normalised, not here.
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

inline constexpr int FUNNEL_MAX_ITEMS = 8;

// {"type": "object", "properties": {"data": ...}, "required": ["data"]}. An element whose data
// names no catalogue kind gets `data` as oneOf the progress bar and gauge schemas.
Json infographic_content_schema(const Json& infographic);

// The data schema of one catalogue kind (`type` const the kind, then the kind's fields).
Json infographic_data_schema(std::string_view kind);

}  // namespace qv::slides
