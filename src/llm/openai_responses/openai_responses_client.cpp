/*
 * Sends generation requests over the Responses protocol, to OpenAI or Azure. The two config
 * functions settle the address, key header and model once; the client then combines that config
 * with each request in http_request_for(), which blocking and streamed calls share. A blocking
 * call normally parses one JSON answer, but on a stream-only endpoint it goes through stream() and
 * keeps the completion event. Either way generate() adds the extended conversation to the result
 * at the end.
 */
#include "llm/openai_responses/openai_responses_client.hpp"

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "llm/openai_chat/openai_chat_client.hpp"
#include "llm/openai_responses/responses_request.hpp"
#include "llm/openai_responses/responses_response.hpp"
#include "llm/event_stream_run.hpp"
#include "llm/provider_errors.hpp"
#include "llm/provider_transport.hpp"
#include "web/url_decode.hpp"

namespace qv::llm::openai_responses {

namespace net = core::net;

namespace {

// The protocol's effort names; "max" is its highest one.
std::string wire_effort(ReasoningEffort effort) {
  if (effort == ReasoningEffort::max) return "xhigh";
  return std::string(reasoning_effort_name(effort));
}

// A blocking result from a whole stream: its completion carries everything but the thinking.
GenerationResult read_through(GenerationStream stream) {
  // Thinking and content events are dropped on the way, since the completion repeats the gathered
  // text. The loop runs until the stream has no more events.
  std::optional<CompletionEvent> done;
  while (auto event = stream.next())
    if (auto* completion = std::get_if<CompletionEvent>(&*event)) done = std::move(*completion);
  // A stream that ends without a completion is an error, so a partial answer is not returned as a
  // whole one.
  if (!done) throw truncated_stream();
  GenerationResult result;
  result.content = std::move(done->content);
  result.tool_calls = std::move(done->tool_calls);
  result.usage = std::move(done->usage);
  result.finish_reason = std::move(done->finish_reason);
  return result;
}

}  // namespace

OpenAiResponsesConfig openai_responses_config(const std::string& api_key) {
  OpenAiResponsesConfig config;
  // The base is the chat adapter's, so replacing it there moves both adapters.
  config.url = join_url(openai_chat::default_openai_base_url(), "/responses");
  config.headers.emplace_back("Authorization", "Bearer " + api_key);
  return config;
}

OpenAiResponsesConfig azure_responses_config(const std::string& api_key, const std::string& api_version,
                                             const std::optional<std::string>& endpoint,
                                             const std::optional<std::string>& base_url,
                                             const std::optional<std::string>& deployment) {
  OpenAiResponsesConfig config;
  // A given `base_url` wins and is used without adding "/openai"; `endpoint` is then ignored.
  const std::string base = base_url ? *base_url : join_url(endpoint.value_or(""), "/openai");
  // The version is percent-encoded because it becomes part of the query.
  config.url = join_url(base, "/responses") + "?api-version=" + web::percent_encode(api_version, "");
  config.headers.emplace_back("api-key", api_key);
  config.model = deployment;
  config.provider_key = "azure";
  return config;
}

// The base class is initialised before config_, so its arguments are read from `config` before the
// move empties it.
OpenAiResponsesClient::OpenAiResponsesClient(OpenAiResponsesConfig config)
    : LlmClient(config.generation, config.provider_key), config_(std::move(config)) {}

// Builds the whole HTTP request without sending it. `stream` must agree with how the caller reads
// the answer, as it sets both the body's stream flag and the Accept header.
net::HttpRequest OpenAiResponsesClient::http_request_for(const GenerateRequest& request, bool stream) const {
  // The request's model names the family even when an Azure deployment (any name) is sent.
  const ModelCapabilities capabilities = capabilities_of(request.model);
  const ThinkingPlan plan = thinking_plan(request);
  ResponsesBodyOptions options;
  options.stream = stream;
  if (config_.sends_output_limit) options.max_output_tokens = effective_max_tokens(request);
  // A stream-only endpoint also gets "instructions" in every body, if need be as an empty string.
  options.always_instructions = config_.stream_only;
  options.model = config_.model;
  // Reasoning goes only to the reasoning families. Summaries (the stream's thinking) are asked
  // for only when reasoning was asked for: some accounts may not receive them.
  if (capabilities.thinking_control == ThinkingControl::effort) {
    // A plan that is neither off nor on leaves `reasoning` null, and the body then has no such
    // key. Off is sent as an explicit effort, because leaving the key out would let the endpoint
    // choose.
    if (plan.mode == ThinkingPlan::Mode::off) {
      options.reasoning = Json{{"effort", capabilities.thinking_off_effort}};
    } else if (plan.mode == ThinkingPlan::Mode::on) {
      options.reasoning = Json::object();
      // Effort max gives {"effort":"xhigh","summary":"auto"}; a plan without an effort sends the
      // summary setting alone.
      if (plan.effort) options.reasoning["effort"] = wire_effort(*plan.effort);
      options.reasoning["summary"] = "auto";
    }
  }

  net::HttpRequest http;
  http.method = "POST";
  http.url = config_.url;
  http.body = json::dumps_compact(responses_body(request, options), false);
  http.timeout = config_.timeout;
  http.connect_timeout = config_.connect_timeout;
  http.headers.emplace_back("Content-Type", "application/json");
  http.headers.emplace_back("Accept", stream ? "text/event-stream" : "application/json");
  for (const auto& header : config_.headers) http.headers.push_back(header);
  return http;
}

GenerationResult OpenAiResponsesClient::generate(const GenerateRequest& request) {
  GenerationResult result = config_.stream_only ? read_through(stream(request)) : parse_response(call_provider(http_request_for(request, false)));
  // Must come after the result is complete, since the answer's content and tool calls are appended
  // to the request's messages here.
  result.messages = conversation_with_answer(request.messages, result.content, result.tool_calls);
  return result;
}

GenerationStream OpenAiResponsesClient::stream(const GenerateRequest& request) {
  // The request is built before the stream is started, so an exception from building it reaches
  // the caller of stream() directly.
  return start_event_stream(http_request_for(request, true), ResponsesStreamAccumulator(), text_delta_of);
}

}  // namespace qv::llm::openai_responses
