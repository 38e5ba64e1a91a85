#pragma once
// A web search and a JSON-schema answer in two calls, for protocols that cannot do both in one.
//
// Anthropic's JSON answer is a tool the model is forced to call: with the search tool beside
// it, the forced call comes first and the search never runs. Gemini's Google Search does not go
// with a response schema on most models. So such a request is split: the first call searches
// (the search tool alone, a plain-text answer), the second answers to the schema with what the
// search found in its conversation and no search tool.
#include <string>

#include "llm/generation.hpp"

namespace qv::llm {

// The request asks for a web search and a JSON-schema answer at once.
bool needs_search_first(const GenerateRequest& request);

// The first call: the conversation, the search tool only, no response format, no tool choice.
GenerateRequest search_request(const GenerateRequest& request);

// The second call: the request without its search tool, the findings added as a user turn.
GenerateRequest answer_request(const GenerateRequest& request, const std::string& findings);

}  // namespace qv::llm
