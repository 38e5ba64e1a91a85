#include "llm/provider_transport.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/net/http_pumped_transfer.hpp"
#include "core/settings/capacity_settings.hpp"
#include "llm/provider_errors.hpp"
#include "llm/sse_reader.hpp"
#include "json/parse.hpp"

namespace qv::llm {

namespace net = core::net;

namespace {

// How much of a streamed answer one next() that needs events reads from the network at most:
// a few network reads' worth, so the transfer is paused and resumed a few times per answer,
// not once per read, while the events waiting for the consumer stay in the tens of kilobytes.
constexpr size_t BYTES_PER_PUMP = 64 * 1024;

// An error body is only read for its message; a runaway one is not kept whole.
constexpr size_t MAX_ERROR_BODY_BYTES = 64 * 1024;

bool is_success(long status) { return status >= 200 && status < 300; }

// A provider that took the call and then went silent fails after the idle limit, long before
// the call's whole time (minutes, for a long answer) would run out.
net::HttpRequest with_idle_limit(net::HttpRequest http) {
  if (http.idle_timeout.count() <= 0) http.idle_timeout = core::settings::model_idle_timeout();
  return http;
}

LlmError too_large(size_t max_bytes) {
  return LlmError(502, "The model provider's answer is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB");
}

}  // namespace

Json call_provider(const net::HttpRequest& request, size_t max_bytes) {
  const net::HttpRequest http = with_idle_limit(request);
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
  Json answer = qv::json::parse_or_discarded(body);
  if (answer.is_discarded()) throw unreadable_answer("the answer is not JSON");
  return answer;
}

namespace {

// One streamed provider call over the one HTTP client, moved on by whoever reads its events.
class ProviderStreamCall final : public PulledCall {
 public:
  ProviderStreamCall(net::HttpRequest http, std::unique_ptr<StreamDecoder> decoder, size_t max_bytes)
      : http_(with_idle_limit(std::move(http))), decoder_(std::move(decoder)), max_bytes_(max_bytes) {
    // Closing the stream also stops a provider that has gone quiet, not only one still sending.
    http_.cancelled = [this] { return stopped_ || (sink_ && sink_->closed()); };
    try {
      transfer_ = std::make_unique<net::PumpedHttpTransfer>(
          http_,
          [this](const net::HttpResponse& head) {
            status_ = head.status;
            return !stopped_ && !(sink_ && sink_->closed());
          },
          [this](std::string_view bytes) { return take(bytes); },
          // What the socket holds, up to a bound, however fast the provider sends: what waits
          // for the consumer stays small, and the body is read no faster than it is taken.
          BYTES_PER_PUMP);
    } catch (const net::HttpClientError& error) {
      failure_ = std::make_exception_ptr(error_from_transport(error));  // raised by the first advance()
    }
  }
  ProviderStreamCall(const ProviderStreamCall&) = delete;
  ProviderStreamCall& operator=(const ProviderStreamCall&) = delete;

  void send() {
    if (transfer_) transfer_->send();
  }

  bool advance(EventSink& sink) override {
    sink_ = &sink;
    if (over_) return false;
    if (!transfer_) {
      over_ = true;
      std::rethrow_exception(failure_);
    }
    try {
      if (transfer_->pump()) return true;
    } catch (const net::HttpClientError& error) {
      over_ = true;
      if (sink.closed() || stopped_) return false;
      if (failure_) std::rethrow_exception(failure_);
      throw error_from_transport(error);
    }
    over_ = true;
    if (sink.closed()) return false;
    if (!is_success(status_)) throw error_from_response(status_, error_body_);
    if (failure_) std::rethrow_exception(failure_);
    decoder_->finish(sink);
    return false;
  }

  void interrupt() override {
    stopped_ = true;
    if (transfer_) transfer_->wake();
  }

 private:
  // One network chunk of the answer; none arrives before the first advance() names the sink.
  bool take(std::string_view bytes) {
    if (!sink_) return false;
    EventSink& sink = *sink_;
    if (stopped_ || sink.closed()) return false;
    if (!is_success(status_)) {
      if (error_body_.size() < MAX_ERROR_BODY_BYTES) error_body_.append(bytes.substr(0, MAX_ERROR_BODY_BYTES - error_body_.size()));
      return true;
    }
    received_ += bytes.size();
    if (received_ > max_bytes_) {
      failure_ = std::make_exception_ptr(too_large(max_bytes_));
      return false;
    }
    // Nothing may be thrown through the HTTP client's callbacks, so a failure found there is
    // kept and raised once the transfer is over. One network read's events reach a consumer
    // on another thread together.
    sink.hold();
    bool more = false;
    try {
      more = decoder_->feed(bytes, sink);
    } catch (...) {
      failure_ = std::current_exception();
    }
    sink.release();
    return more;
  }

  net::HttpRequest http_;  // read in place by the transfer
  std::unique_ptr<StreamDecoder> decoder_;
  size_t max_bytes_;
  EventSink* sink_ = nullptr;  // the consumer's, from the first advance()
  std::atomic<bool> stopped_{false};
  long status_ = 0;
  size_t received_ = 0;
  std::string error_body_;
  std::exception_ptr failure_;
  bool over_ = false;
  std::unique_ptr<net::PumpedHttpTransfer> transfer_;  // last: ends before what its callbacks use
};

// The blocking form's callback as a decoder.
class BytesDecoder final : public StreamDecoder {
 public:
  explicit BytesDecoder(const OnStreamBytes& on_bytes) : on_bytes_(on_bytes) {}
  bool feed(std::string_view bytes, EventSink&) override { return on_bytes_(bytes); }
  void finish(EventSink&) override {}

 private:
  const OnStreamBytes& on_bytes_;
};

}  // namespace

GenerationStream start_provider_stream(net::HttpRequest http, std::unique_ptr<StreamDecoder> decoder, size_t max_bytes) {
  auto call = std::make_unique<ProviderStreamCall>(std::move(http), std::move(decoder), max_bytes);
  call->send();
  return GenerationStream::pulled(std::move(call));
}

void stream_provider_bytes(const net::HttpRequest& http, EventSink& sink, const OnStreamBytes& on_bytes, size_t max_bytes) {
  ProviderStreamCall call(http, std::make_unique<BytesDecoder>(on_bytes), max_bytes);
  while (call.advance(sink)) {
  }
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
