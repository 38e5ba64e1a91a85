#include "llm/openai_chat/openai_chat_client.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "json/writers.hpp"
#include "llm/openai_chat/chat_request.hpp"
#include "llm/openai_chat/chat_response.hpp"
#include "llm/provider_errors.hpp"
#include "llm/sse_reader.hpp"
#include "util/utf8.hpp"

namespace qv::llm::openai_chat {

namespace net = core::net;

namespace {

// An error body is only read for its message; a runaway one is not kept whole.
constexpr size_t MAX_ERROR_BODY_BYTES = 64 * 1024;

bool is_success(long status) { return status >= 200 && status < 300; }

std::string chat_completions_url(std::string base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  return base_url + "/chat/completions";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One streamed call, run on the stream's own thread. Nothing may be thrown through the HTTP
// client's callbacks, so a failure found there is kept and raised once the transfer is over.
void run_stream(const net::HttpRequest& http, EventSink& sink) {
  const auto started = std::chrono::steady_clock::now();
  ChatStreamAccumulator accumulator;
  SseDataReader reader;
  long status = 0;
  std::string error_body;
  bool done = false;
  std::exception_ptr failure;

  const SseDataReader::OnData on_event = [&](std::string_view data) {
    if (done) return true;
    if (data == "[DONE]") {
      done = true;
      return true;
    }
    try {
      Json chunk = Json::parse(data, nullptr, false);
      if (chunk.is_discarded()) throw unreadable_answer("a stream chunk is not JSON");
      for (auto& event : accumulator.add(chunk))
        if (!sink.push(std::move(event))) return false;
      return true;
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  };

  // Closing the stream also stops a provider that has gone quiet, not only one still sending.
  net::HttpRequest call = http;
  call.cancelled = [&sink] { return sink.closed(); };
  try {
    net::http_stream(
        call, [&](const net::HttpResponse& head) {
          status = head.status;
          return !sink.closed();
        },
        [&](std::string_view bytes) {
          if (sink.closed()) return false;
          if (!is_success(status)) {
            if (error_body.size() < MAX_ERROR_BODY_BYTES) error_body.append(bytes.substr(0, MAX_ERROR_BODY_BYTES - error_body.size()));
            return true;
          }
          return reader.feed(bytes, on_event);
        });
  } catch (const net::HttpClientError& error) {
    if (sink.closed()) return;
    if (failure) std::rethrow_exception(failure);
    throw error_from_transport(error);
  }
  if (sink.closed()) return;
  if (!is_success(status)) throw error_from_response(status, error_body);
  if (!reader.finish(on_event) && sink.closed()) return;
  if (failure) std::rethrow_exception(failure);
  sink.push(accumulator.completion(seconds_since(started)));
}

}  // namespace

std::string default_openai_base_url() { return net::service_base_url("openai", "https://api.openai.com/v1"); }

OpenAiChatClient::OpenAiChatClient(OpenAiChatConfig config)
    : LlmClient(config.generation), config_(std::move(config)) {
  if (util::utf8::strip(config_.base_url).empty()) config_.base_url = default_openai_base_url();
}

net::HttpRequest OpenAiChatClient::http_request_for(const GenerateRequest& request, bool stream) const {
  ChatBodyOptions options;
  options.stream = stream;
  options.max_tokens = effective_max_tokens(request);
  options.reasoning = effective_reasoning(request);
  options.max_tokens_field = config_.max_tokens_field;

  net::HttpRequest http;
  http.method = "POST";
  http.url = chat_completions_url(config_.base_url);
  http.body = json::dumps_compact(chat_completions_body(request, options), false);
  http.timeout = config_.timeout;
  http.connect_timeout = config_.connect_timeout;
  http.headers.emplace_back("Content-Type", "application/json");
  http.headers.emplace_back("Accept", stream ? "text/event-stream" : "application/json");
  if (config_.api_key) http.headers.emplace_back("Authorization", "Bearer " + *config_.api_key);
  for (const auto& header : config_.headers) http.headers.push_back(header);
  return http;
}

GenerationResult OpenAiChatClient::generate(const GenerateRequest& request) {
  const net::HttpRequest http = http_request_for(request, false);
  net::HttpResponse response;
  try {
    response = net::http_request(http);
  } catch (const net::HttpClientError& error) {
    throw error_from_transport(error);
  }
  if (!is_success(response.status)) throw error_from_response(response.status, response.body);
  Json answer = Json::parse(response.body, nullptr, false);
  if (answer.is_discarded()) throw unreadable_answer("the answer is not JSON");

  GenerationResult result = parse_chat_completion(answer);
  std::vector<Message> conversation = request.messages;
  AssistantMessage turn;
  if (auto text = content_text(result.content); !text.empty() || std::holds_alternative<std::string>(result.content))
    turn.texts = std::vector<std::string>{text};
  turn.tool_calls = result.tool_calls;
  conversation.emplace_back(std::move(turn));
  result.messages = std::move(conversation);
  return result;
}

GenerationStream OpenAiChatClient::stream(const GenerateRequest& request) {
  // The body is built here so that a conversation the protocol cannot carry fails at once.
  return GenerationStream::start([http = http_request_for(request, true)](EventSink& sink) { run_stream(http, sink); });
}

}  // namespace qv::llm::openai_chat
