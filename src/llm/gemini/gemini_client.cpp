/*
 * Sends generation requests to Gemini models, through Google's own API or Vertex. The three config
 * functions differ in address and credential, and everything after them is shared:
 * http_request_for builds the address, body and headers, then generate or stream adds a bearer
 * token if the config has a token source. Both read the answer through a GeminiAccumulator,
 * generate from one whole reply and stream from events as they arrive.
 */
#include "llm/gemini/gemini_client.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "llm/gemini/gemini_request.hpp"
#include "llm/gemini/gemini_response.hpp"
#include "llm/event_stream_run.hpp"
#include "llm/search_then_answer.hpp"
#include "llm/provider_errors.hpp"
#include "llm/provider_transport.hpp"

namespace qv::llm::gemini {

namespace net = core::net;

namespace {

bool address_safe(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '@';
  });
}

// The model id as the address takes it: without the "models/" a Google id may carry. Anything
// that could change the path (a slash, a colon, a query) is refused rather than sent.
std::string model_segment(std::string model) {
  // Only these prefixes are removed. An id with another slash, such as "openai/gpt-4o", is refused
  // below even though model_family_id would accept it.
  for (const char* prefix : {"publishers/google/models/", "models/"})
    if (model.starts_with(prefix)) model.erase(0, std::string_view(prefix).size());
  if (!address_safe(model)) throw LlmError(400, "The model id \"" + model + "\" cannot be used in a Gemini address");
  return model;
}

// Gemini 3 thinks at a level rather than within a budget.
std::string thinking_level(std::optional<ReasoningEffort> effort) {
  // Medium, and a plan that names no effort, count as "high".
  if (effort == ReasoningEffort::minimal || effort == ReasoningEffort::low) return "low";
  return "high";
}

}  // namespace

GeminiConfig google_config(std::string api_key) {
  GeminiConfig config;
  config.models_url = join_url(net::service_base_url(net::GOOGLE_API, "https://generativelanguage.googleapis.com"), "/v1beta/models");
  config.api_key = std::move(api_key);
  return config;
}

GeminiConfig vertex_key_config(std::string api_key, const std::optional<std::string>& base_url) {
  GeminiConfig config;
  // A given base_url replaces the version part too, so it has to bring its own "/v1".
  const std::string root = base_url ? *base_url : net::service_base_url(net::VERTEX_API, "https://aiplatform.googleapis.com") + "/v1";
  config.models_url = join_url(root, "/publishers/google/models");
  config.api_key = std::move(api_key);
  config.provider_key = "vertex";
  return config;
}

// The token source is stored, not called: each request asks it for a token, so it can hand out a
// renewed one during the client's life.
GeminiConfig vertex_project_config(const std::string& project, const std::optional<std::string>& location,
                                   const std::optional<std::string>& base_url, std::function<std::string()> access_token) {
  const std::string where = location.value_or("us-central1");
  if (!address_safe(project)) throw LlmError(400, "VERTEX_PROJECT is not a valid project id");
  // The location goes into the host name as well as the path, so it is checked before either is
  // built; a slash in it would end the host name early.
  if (!address_safe(where)) throw LlmError(400, "VERTEX_LOCATION is not a valid location");
  const std::string host = where == "global" ? "https://aiplatform.googleapis.com" : "https://" + where + "-aiplatform.googleapis.com";
  const std::string root = base_url ? *base_url : net::service_base_url(net::VERTEX_API, host) + "/v1";
  GeminiConfig config;
  config.models_url = join_url(root, "/projects/" + project + "/locations/" + where + "/publishers/google/models");
  config.access_token = std::move(access_token);
  config.provider_key = "vertex";
  return config;
}

// The base class is initialised before config_, so it reads `config` before the move empties it.
GeminiClient::GeminiClient(GeminiConfig config) : LlmClient(config.generation, config.provider_key), config_(std::move(config)) {}

// Only the API key is added here; the bearer token is left to generate and stream, which must each
// add it.
net::HttpRequest GeminiClient::http_request_for(const GenerateRequest& request, bool stream) const {
  const ModelCapabilities capabilities = capabilities_of(request.model);
  const ThinkingPlan plan = thinking_plan(request);
  GeminiBodyOptions options;
  options.max_output_tokens = effective_max_tokens(request);
  if (capabilities.thinking_control == ThinkingControl::budget) {
    if (plan.mode == ThinkingPlan::Mode::off) {
      options.thinking_config = Json{{"thinkingBudget", 0}};
    } else if (plan.mode == ThinkingPlan::Mode::on) {
      const int budget = plan.budget_tokens ? *plan.budget_tokens : thinking_budget_for(plan.effort);
      // The budget is held to the output limit: effort high asks for 16384, but with a limit of
      // 8192 it sends 8192.
      options.thinking_config = Json{{"thinkingBudget", std::min(budget, options.max_output_tokens)}, {"includeThoughts", true}};
    }
  } else if (capabilities.thinking_control == ThinkingControl::level && plan.mode == ThinkingPlan::Mode::on) {
    // Only the effort matters for this family; a token budget in the plan is not sent.
    options.thinking_config = Json{{"thinkingLevel", thinking_level(plan.effort)}, {"includeThoughts", true}};
  }

  net::HttpRequest http;
  http.method = "POST";
  // "alt=sse" makes the reply a server-sent event stream, the form start_event_stream reads.
  http.url = config_.models_url + "/" + model_segment(request.model) +
             (stream ? ":streamGenerateContent?alt=sse" : ":generateContent");
  http.body = json::dumps_compact(gemini_body(request, options), false);
  http.timeout = config_.timeout;
  http.connect_timeout = config_.connect_timeout;
  http.headers.emplace_back("Content-Type", "application/json");
  http.headers.emplace_back("Accept", stream ? "text/event-stream" : "application/json");
  if (config_.api_key) http.headers.emplace_back("x-goog-api-key", *config_.api_key);
  return http;
}

// Google Search does not go with a response schema on most models: the search gets a call of
// its own (search_then_answer.hpp).
GenerationResult GeminiClient::generate(const GenerateRequest& request) {
  // Two calls in order: the search, then the answer with the search's text. The recursion ends
  // only if neither derived request needs a search first.
  if (needs_search_first(request)) return generate(answer_request(request, content_text(generate(search_request(request)).content)));
  net::HttpRequest http = http_request_for(request, false);
  if (config_.access_token) http.headers.emplace_back("Authorization", "Bearer " + config_.access_token());
  // The whole reply is added as if it were a single stream event, so both paths share one reading
  // of Gemini's answers.
  GeminiAccumulator accumulator;
  accumulator.add(call_provider(http));
  GenerationResult result = accumulator.result();
  result.messages = conversation_with_answer(request.messages, result.content, result.tool_calls);
  return result;
}

GenerationStream GeminiClient::stream(const GenerateRequest& request) {
  // The search runs to its end before this returns; only the answer is streamed.
  if (needs_search_first(request)) return stream(answer_request(request, content_text(generate(search_request(request)).content)));
  net::HttpRequest http = http_request_for(request, true);
  if (config_.access_token) http.headers.emplace_back("Authorization", "Bearer " + config_.access_token());
  // The closing event is required by default, so a stream that breaks off early raises an error
  // instead of passing as a complete answer.
  return start_event_stream(std::move(http), GeminiAccumulator(), text_delta_of);
}

}  // namespace qv::llm::gemini
