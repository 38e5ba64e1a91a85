#pragma once
// The recovery hints a failed tool call hands back to the model: whether retrying makes sense,
// what to change, and example payloads for the failures models meet most (missing chart, table
// or image data, a reusable block to use instead of a primitive, prose where JSON belongs). They
// depend only on the tool name and the failure text.
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

// {retryable, message, guidance, [expected], [received_keys]}; `arguments` is absent when they
// could not be parsed.
Json build_tool_recovery(std::string_view tool, const std::optional<Json>& arguments, std::string_view failure);

}  // namespace qv::chat
