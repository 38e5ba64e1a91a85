#include "llm/provider_transport.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "llm/provider_errors.hpp"
#include "llm/sse_reader.hpp"

namespace qv::llm {

namespace net = core::net;

namespace {

// An error body is only read for its message; a runaway one is not kept whole.
constexpr size_t MAX_ERROR_BODY_BYTES = 64 * 1024;

bool is_success(long status) { return status >= 200 && status < 300; }

LlmError too_large(size_t max_bytes) {
  return LlmError(502, "The model provider's answer is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB");
}

}  // namespace

Json call_provider(const net::HttpRequest& http, size_t max_bytes) {
  long status = 0;
  std::string body;
  bool oversized = false;
  try {
    net::http_stream(
        http,
        [&](const net::HttpResponse& head) {
          status = head.status;
          return true;
        },
        [&](std::string_view bytes) {
          const size_t limit = is_success(status) ? max_bytes : MAX_ERROR_BODY_BYTES;
          if (body.size() + bytes.size() > limit) {
            if (!is_success(status)) {  // enough of an error body to read its message
              body.append(bytes.substr(0, limit - body.size()));
              return false;
            }
            oversized = true;
            return false;
          }
          body.append(bytes);
          return true;
        });
  } catch (const net::HttpClientError& error) {
    if (oversized) throw too_large(max_bytes);
    if (status == 0 || is_success(status)) throw error_from_transport(error);
  }
  if (!is_success(status)) throw error_from_response(status, body);
  Json answer = Json::parse(body, nullptr, false);
  if (answer.is_discarded()) throw unreadable_answer("the answer is not JSON");
  return answer;
}

void stream_provider_bytes(const net::HttpRequest& http, EventSink& sink, const OnStreamBytes& on_bytes, size_t max_bytes) {
  long status = 0;
  size_t received = 0;
  std::string error_body;
  std::exception_ptr failure;

  // Closing the stream also stops a provider that has gone quiet, not only one still sending.
  net::HttpRequest call = http;
  call.cancelled = [&sink] { return sink.closed(); };
  try {
    net::http_stream(
        call,
        [&](const net::HttpResponse& head) {
          status = head.status;
          return !sink.closed();
        },
        [&](std::string_view bytes) {
          if (sink.closed()) return false;
          if (!is_success(status)) {
            if (error_body.size() < MAX_ERROR_BODY_BYTES)
              error_body.append(bytes.substr(0, MAX_ERROR_BODY_BYTES - error_body.size()));
            return true;
          }
          received += bytes.size();
          if (received > max_bytes) {
            failure = std::make_exception_ptr(too_large(max_bytes));
            return false;
          }
          // Nothing may be thrown through the HTTP client's callbacks, so a failure found
          // there is kept and raised once the transfer is over. One network read's events
          // reach the consumer together.
          sink.hold();
          bool more = false;
          try {
            more = on_bytes(bytes);
          } catch (...) {
            failure = std::current_exception();
          }
          sink.release();
          return more;
        });
  } catch (const net::HttpClientError& error) {
    if (sink.closed()) return;
    if (failure) std::rethrow_exception(failure);
    throw error_from_transport(error);
  }
  if (sink.closed()) return;
  if (!is_success(status)) throw error_from_response(status, error_body);
  if (failure) std::rethrow_exception(failure);
}

void stream_provider(const net::HttpRequest& http, EventSink& sink, const OnEventData& on_data, size_t max_bytes) {
  SseDataReader reader;
  stream_provider_bytes(http, sink, [&](std::string_view bytes) { return reader.feed(bytes, on_data); }, max_bytes);
  if (sink.closed()) return;
  reader.finish(on_data);
}

std::string join_url(std::string base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<Message> conversation_with_answer(const std::vector<Message>& messages, const Content& content,
                                              const std::vector<ToolCall>& tool_calls) {
  std::vector<Message> conversation = messages;
  AssistantMessage turn;
  if (auto text = content_text(content); !text.empty() || std::holds_alternative<std::string>(content))
    turn.texts = std::vector<std::string>{text};
  turn.tool_calls = tool_calls;
  conversation.emplace_back(std::move(turn));
  return conversation;
}

}  // namespace qv::llm
