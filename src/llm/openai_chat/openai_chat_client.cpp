#include "llm/openai_chat/openai_chat_client.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "json/writers.hpp"
#include "llm/openai_chat/chat_request.hpp"
#include "llm/openai_chat/chat_response.hpp"
#include "llm/event_stream_run.hpp"
#include "llm/provider_errors.hpp"
#include "llm/provider_transport.hpp"
#include "util/utf8.hpp"

namespace qv::llm::openai_chat {

namespace net = core::net;

namespace {

// OpenRouter takes one provider-neutral reasoning object and translates it for each model.
Json openrouter_reasoning(const ThinkingPlan& plan) {
  if (plan.mode == ThinkingPlan::Mode::off) return Json{{"enabled", false}};
  Json reasoning = Json::object();
  if (plan.effort) reasoning["effort"] = plan.effort == ReasoningEffort::max || plan.effort == ReasoningEffort::xhigh ? "high"
                                         : plan.effort == ReasoningEffort::minimal ? "low"
                                                                                    : std::string(reasoning_effort_name(*plan.effort));
  else if (plan.budget_tokens) reasoning["max_tokens"] = *plan.budget_tokens;
  else reasoning["enabled"] = true;
  return reasoning;
}

}  // namespace

std::string default_openai_base_url() { return net::service_base_url(net::OPENAI_API, "https://api.openai.com/v1"); }

OpenAiChatClient::OpenAiChatClient(OpenAiChatConfig config)
    : LlmClient(config.generation, config.provider_key), config_(std::move(config)) {
  if (util::utf8::is_blank(config_.base_url)) config_.base_url = default_openai_base_url();
}

net::HttpRequest OpenAiChatClient::http_request_for(const GenerateRequest& request, bool stream) const {
  const ModelCapabilities capabilities = capabilities_of(request.model);
  const ThinkingPlan plan = thinking_plan(request);
  ChatBodyOptions options;
  options.stream = stream;
  options.max_tokens = effective_max_tokens(request);
  // OpenAI's reasoning families refuse max_tokens; routers translate it themselves.
  options.max_tokens_field =
      capabilities.refuses_max_tokens && provider_key() != "openrouter" ? "max_completion_tokens" : config_.max_tokens_field;

  // Reasoning fields only go to models that take them, each in the form the host reads.
  Json reasoning_fields = Json::object();
  if (plan.mode != ThinkingPlan::Mode::leave) {
    if (provider_key() == "openrouter" && capabilities.thinking_control != ThinkingControl::toggle) {
      reasoning_fields["reasoning"] = openrouter_reasoning(plan);
    } else if (capabilities.thinking_control == ThinkingControl::effort) {
      if (plan.mode == ThinkingPlan::Mode::off) options.reasoning.effort = parse_reasoning_effort(capabilities.thinking_off_effort);
      else if (plan.effort) options.reasoning.effort = plan.effort;
    } else if (capabilities.thinking_control == ThinkingControl::toggle) {
      reasoning_fields["enable_thinking"] = plan.mode == ThinkingPlan::Mode::on;
    }
  }

  // DeepSeek's own switch turns thinking off for any of its models (the same field its legacy
  // setting sends through the extra body).
  if (provider_key() == "deepseek" && effective_reasoning(request).enabled == false)
    reasoning_fields["thinking"] = Json{{"type", "disabled"}};

  Json body = chat_completions_body(request, options);
  // Fields of the caller's extra body were set last by the body builder and keep precedence.
  for (const auto& [key, value] : reasoning_fields.items())
    if (!request.extra_body.is_object() || !request.extra_body.contains(key)) body[key] = value;

  net::HttpRequest http;
  http.method = "POST";
  http.url = join_url(config_.base_url, "/chat/completions");
  http.body = json::dumps_compact(body, false);
  http.timeout = config_.timeout;
  http.connect_timeout = config_.connect_timeout;
  http.headers.emplace_back("Content-Type", "application/json");
  http.headers.emplace_back("Accept", stream ? "text/event-stream" : "application/json");
  if (config_.api_key) http.headers.emplace_back("Authorization", "Bearer " + *config_.api_key);
  for (const auto& header : config_.headers) http.headers.push_back(header);
  return http;
}

GenerationResult OpenAiChatClient::generate(const GenerateRequest& request) {
  GenerationResult result = parse_chat_completion(call_provider(http_request_for(request, false)));
  result.messages = conversation_with_answer(request.messages, result.content, result.tool_calls);
  return result;
}

GenerationStream OpenAiChatClient::stream(const GenerateRequest& request) {
  // The body is built here so that a conversation the protocol cannot carry fails at once.
  // The [DONE] marker is optional in practice, so a stream that simply ends is complete.
  return start_event_stream(http_request_for(request, true), ChatStreamAccumulator(), text_delta_of, /*closing_event_required=*/false);
}

}  // namespace qv::llm::openai_chat
