#pragma once
// A tool call as the rest of its turn keeps it. The model's calls stay in the turn's messages and
// go back to the model with every later round, so a value the tool refused for passing its size
// limit (five megabytes of markup for a slide of at most 500,000 characters) would be sent again
// whole each round. Such a value is kept as a bounded stand-in: its first characters and a note
// of how much was cut. Everything else of the call is kept as the model wrote it.
#include <exception>
#include <vector>

#include "json/json_fwd.hpp"
#include "llm/messages.hpp"

namespace qv::chat {

// Characters of a value over its limit that the stand-in keeps.
inline constexpr std::size_t OVER_LIMIT_KEPT_CHARS = 2000;

// The values a tool's failure names as too long (texts past their character limit, lists past
// their item limit); none for any other failure.
std::vector<Json> values_over_limit(const std::exception& failure);

// The call with each argument value equal to one of `over_limit` replaced by its stand-in,
// "<first characters>[... N bytes cut: over the limit]"; the call itself when there is none or
// its arguments are not a strict JSON object.
llm::ToolCall call_kept_in_history(const llm::ToolCall& call, const std::vector<Json>& over_limit);

}  // namespace qv::chat
