#pragma once
// The request body of the OpenAI-compatible chat-completions protocol.
#include <optional>
#include <string>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"

namespace qv::llm::openai_chat {

struct ChatBodyOptions {
  bool stream = false;
  std::optional<int> max_tokens;  // already resolved against the client's defaults
  Reasoning reasoning;            // likewise
  // OpenAI's reasoning models take "max_completion_tokens"; most compatible servers only
  // know "max_tokens".
  std::string max_tokens_field = "max_tokens";
};

// Keys in a fixed order (model, messages, tools, tool_choice, web_search_options,
// response_format, the output limit, reasoning_effort, stream, stream_options), then the
// request's extra body, whose keys replace or add top-level keys. Throws LlmError (400) for a
// conversation this protocol cannot carry.
Json chat_completions_body(const GenerateRequest& request, const ChatBodyOptions& options);

// One message in the protocol's form.
Json chat_message(const Message& message);

}  // namespace qv::llm::openai_chat
