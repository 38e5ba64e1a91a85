#pragma once
// The request body of the Anthropic Messages protocol.
#include <optional>
#include <string>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"

namespace qv::llm::anthropic {

struct MessagesBodyOptions {
  bool stream = false;
  int max_tokens = 0;                       // required by the protocol
  std::optional<int> thinking_budget;       // extended thinking with this budget
};

// The name of the tool through which a JSON-schema answer is forced: the format's name when
// the protocol accepts it as a tool name, else "json_response".
std::string json_tool_name(const JsonSchemaFormat& format);

// Keys in a fixed order (model, max_tokens, system, messages, tools, tool_choice, thinking,
// stream), then the request's extra body. Consecutive turns of one role are merged into one
// message, since tool results must share the user turn that follows the tool calls.
Json messages_body(const GenerateRequest& request, const MessagesBodyOptions& options);

// True while the conversation is inside a tool loop: after the last user text, an assistant
// turn called tools. Extended thinking cannot be switched on there, because the earlier turns
// of the loop carry no thinking blocks.
bool inside_tool_loop(const std::vector<Message>& messages);

}  // namespace qv::llm::anthropic
