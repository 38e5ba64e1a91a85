#pragma once
// The streamed outline call: web research by the road the settings choose (the model's own
// search tool, or an outside service whose results join the context), then the outline JSON
// streamed from the model. Items reach the caller as they come: statuses (when asked for), text
// chunks, and after a failed model call one HTTP error as the last item.
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "ai/calls/disconnect_checker.hpp"
#include "generation/outline/outline_prompts.hpp"
#include "llm/llm_client.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

struct OutlineGenerationStatus {
  std::string message;
};

using OutlineStreamItem = std::variant<OutlineGenerationStatus, std::string, web::HttpError>;

struct OutlineRequest {
  OutlinePromptInput prompt;
  bool web_search = false;
  bool emit_statuses = false;
  ai::calls::DisconnectChecker disconnect_checker;
};

// Streams the outline into `sink`. Configuration failures (model, web-search choice) are thrown
// before anything is delivered; model-call failures arrive as the last item. A departed client
// (core::SseCancelled) is thrown.
void generate_ppt_outline(const OutlineRequest& request, const std::function<void(OutlineStreamItem)>& sink);

// The text chunks concatenated; the HTTP error item is thrown.
std::string generate_ppt_outline_text(const OutlineRequest& request);

// One search query for the content (at most 200 characters, white space collapsed); none when
// the model gives nothing usable. Failures are thrown.
std::optional<std::string> generate_web_search_query(llm::LlmClient& client, const std::string& model,
                                                     const std::string& content,
                                                     const std::optional<std::string>& instructions,
                                                     const ai::calls::DisconnectChecker& disconnect_checker);

// "SearXNG", "Tavily", "Exa", "Brave", "Serper", "model-native web search"; others unchanged.
std::string web_search_provider_display_name(const std::string& name);

}  // namespace qv::generation
