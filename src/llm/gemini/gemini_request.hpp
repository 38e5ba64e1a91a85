#pragma once
// The request body of Gemini's generateContent (Google AI and Vertex AI alike).
#include <optional>
#include <string>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"

namespace qv::llm::gemini {

struct GeminiBodyOptions {
  int max_output_tokens = 0;
  Json thinking_config;  // null, or generationConfig.thinkingConfig as the client decided it
};

// Keys in a fixed order (contents, systemInstruction, tools, toolConfig, generationConfig),
// then the request's extra body. The model goes in the URL, not the body. Tool responses name
// their function, found through the tool call they answer.
Json gemini_body(const GenerateRequest& request, const GeminiBodyOptions& options);

}  // namespace qv::llm::gemini
