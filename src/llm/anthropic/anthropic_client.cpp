#include "llm/anthropic/anthropic_client.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "llm/anthropic/messages_request.hpp"
#include "llm/anthropic/messages_response.hpp"
#include "llm/event_stream_run.hpp"
#include "llm/provider_errors.hpp"
#include "llm/provider_transport.hpp"
#include "llm/search_then_answer.hpp"
#include "util/utf8.hpp"

namespace qv::llm::anthropic {

namespace net = core::net;

namespace {

// The protocol's smallest thinking budget.
constexpr int MIN_THINKING_BUDGET = 1024;

std::string json_tool_of(const GenerateRequest& request) {
  return request.response_format ? json_tool_name(*request.response_format) : std::string();
}

}  // namespace

std::string default_anthropic_base_url() { return net::service_base_url(net::ANTHROPIC_API, "https://api.anthropic.com"); }

AnthropicClient::AnthropicClient(AnthropicConfig config) : LlmClient(config.generation, "anthropic"), config_(std::move(config)) {
  if (util::utf8::is_blank(config_.base_url)) config_.base_url = default_anthropic_base_url();
}

net::HttpRequest AnthropicClient::http_request_for(const GenerateRequest& request, bool stream) const {
  MessagesBodyOptions options;
  options.stream = stream;
  options.max_tokens = effective_max_tokens(request);
  // Extended thinking is off by default. It cannot go with a forced tool (a JSON answer) nor be
  // switched on inside a tool loop, and its budget must stay below the output limit.
  const ThinkingPlan plan = thinking_plan(request);
  if (plan.mode == ThinkingPlan::Mode::on && capabilities_of(request.model).thinking_control == ThinkingControl::budget &&
      !request.response_format && !inside_tool_loop(request.messages) && options.max_tokens > MIN_THINKING_BUDGET) {
    const int wanted = plan.budget_tokens ? *plan.budget_tokens : thinking_budget_for(plan.effort);
    options.thinking_budget = std::clamp(wanted, MIN_THINKING_BUDGET, options.max_tokens - 1);
  }

  net::HttpRequest http;
  http.method = "POST";
  http.url = join_url(config_.base_url, "/v1/messages");
  http.body = json::dumps_compact(messages_body(request, options), false);
  http.timeout = config_.timeout;
  http.connect_timeout = config_.connect_timeout;
  http.headers.emplace_back("Content-Type", "application/json");
  http.headers.emplace_back("Accept", stream ? "text/event-stream" : "application/json");
  http.headers.emplace_back("x-api-key", config_.api_key);
  http.headers.emplace_back("anthropic-version", ANTHROPIC_VERSION);
  return http;
}

// A search beside the forced JSON tool would never run (the forced call comes first): the
// search gets a call of its own (search_then_answer.hpp).
GenerationResult AnthropicClient::generate(const GenerateRequest& request) {
  if (needs_search_first(request)) return generate(answer_request(request, content_text(generate(search_request(request)).content)));
  GenerationResult result = parse_message(call_provider(http_request_for(request, false)), json_tool_of(request));
  result.messages = conversation_with_answer(request.messages, result.content, result.tool_calls);
  return result;
}

GenerationStream AnthropicClient::stream(const GenerateRequest& request) {
  if (needs_search_first(request)) return stream(answer_request(request, content_text(generate(search_request(request)).content)));
  return start_event_stream(http_request_for(request, true), MessagesStreamAccumulator(json_tool_of(request)), text_delta_of);
}

}  // namespace qv::llm::anthropic
