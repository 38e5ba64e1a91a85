#pragma once
// The request body of Bedrock's Converse and ConverseStream APIs (the same body for both).
#include <optional>
#include <string>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"

namespace qv::llm::bedrock {

struct ConverseBodyOptions {
  int max_tokens = 0;
  std::optional<int> thinking_budget;  // Claude's extended thinking with this budget
};

// Keys in a fixed order (messages, system, inferenceConfig, toolConfig,
// additionalModelRequestFields), then the request's extra body. Consecutive turns of one role
// are merged, since the API wants roles to alternate and tool results in the user turn that
// follows the calls. Throws LlmError (400) for what the API cannot carry: an image given by an
// http(s) URL (it takes only bytes), an image type other than PNG, JPEG, GIF and WebP, and the
// provider's own web search, which Bedrock does not offer.
Json converse_body(const GenerateRequest& request, const ConverseBodyOptions& options);

// The model id as one segment of the request path ("/model/<id>/converse"): every character
// but the unreserved ones percent-encoded, so an ARN's slashes and a version's colon stay
// inside the segment.
std::string model_path_segment(const std::string& model);

}  // namespace qv::llm::bedrock
