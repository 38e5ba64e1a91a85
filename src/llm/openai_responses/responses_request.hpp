#pragma once
// The request body of the OpenAI Responses protocol (also spoken by Azure OpenAI).
#include <optional>
#include <string>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"

namespace qv::llm::openai_responses {

struct ResponsesBodyOptions {
  bool stream = false;
  std::optional<int> max_output_tokens;  // none: left to the endpoint
  bool always_instructions = false;        // "instructions" even without a system message
  Json reasoning;                     // null, or the "reasoning" object as the client decided it
  std::optional<std::string> model;   // replaces the request's model (an Azure deployment)
};

// Keys in a fixed order (model, instructions, input, tools, tool_choice, text, max_output_tokens,
// reasoning, store, stream), then the request's extra body. System messages become the
// instructions; the rest become input items.
Json responses_body(const GenerateRequest& request, const ResponsesBodyOptions& options);

}  // namespace qv::llm::openai_responses
