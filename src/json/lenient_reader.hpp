#pragma once
// Reading JSON that a model wrote: models wrap objects in Markdown fences, add a sentence before
// or after, leave trailing commas or comments. Plain JSON is read as it is.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::json {

// The value the text holds, or none when nothing readable is found. Tried in order: the text
// itself; the body of a ``` fence; the span from the first "{" or "[" to the last matching
// bracket; each of those again with comments and trailing commas removed.
std::optional<Json> read_lenient_json(std::string_view text);

}  // namespace qv::json
