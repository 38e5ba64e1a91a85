#pragma once
// The argument set of one generate call, with the provider's extra request body attached.
#include <optional>
#include <string>
#include <vector>

#include "llm/generation.hpp"

namespace qv::ai::calls {

// The model, a copy of the messages, the output limit when given, the tools when there are any,
// the response format and reasoning when given, and the extra body of the selected provider
// (asked with uses_tool_choice when the call has tools or a response format) when it is not
// empty. `stream` is passed on to stream_generate_events by the callers that stream; the request
// itself does not carry it.
llm::GenerateRequest get_generate_kwargs(std::string model, const std::vector<llm::Message>& messages,
                                         std::optional<int> max_tokens = std::nullopt,
                                         std::vector<llm::Tool> tools = {},
                                         std::optional<llm::JsonSchemaFormat> response_format = std::nullopt,
                                         std::optional<llm::Reasoning> reasoning = std::nullopt);

}  // namespace qv::ai::calls
