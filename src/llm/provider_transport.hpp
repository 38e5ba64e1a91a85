#pragma once
// The HTTP side every adapter shares: one blocking JSON call, and one event-stream call that
// hands each event's data to the adapter. Both run over the one HTTP client, turn every failure
// into LlmError, and hold answers to a size limit so a runaway provider cannot exhaust memory.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/net/http_client.hpp"
#include "json/json_fwd.hpp"
#include "llm/generation_stream.hpp"

namespace qv::llm {

// Far above any real answer (a 128k-token answer is well under 2 MiB of text).
inline constexpr size_t MAX_PROVIDER_ANSWER_BYTES = 64u * 1024 * 1024;

// A blocking call: the parsed JSON of a 2xx answer. Throws LlmError for an error status (with
// the provider's message), an unreachable or silent provider, an answer that is not JSON, and
// one larger than `max_bytes`.
Json call_provider(const core::net::HttpRequest& http, size_t max_bytes = MAX_PROVIDER_ANSWER_BYTES);

// What a streamed provider call does with its answer: each network read as it came, then the
// end of a complete answer with a success status.
class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // May throw LlmError; false stops the call (the sink was closed).
  virtual bool feed(std::string_view bytes, EventSink& sink) = 0;
  // The last events (the completion), or LlmError for an answer that is not whole.
  virtual void finish(EventSink& sink) = 0;
};

// A streamed call read by the consumer's own thread: returns once the request has gone out
// (or the call failed, which next() then raises), and the answer is read as the consumer takes
// events. The same errors as stream_provider_bytes.
GenerationStream start_provider_stream(core::net::HttpRequest http, std::unique_ptr<StreamDecoder> decoder,
                                       size_t max_bytes = MAX_PROVIDER_ANSWER_BYTES);

// A streamed call run to its end on the calling thread. `on_data` gets the data of each event in order; it may throw LlmError, and
// answers false when the sink has been closed, which aborts the transfer. Returns once the
// stream has ended (normally, or because it was closed: check sink.closed()). Throws LlmError
// for an error status, a failed transfer and a stream larger than `max_bytes`.
using OnEventData = std::function<bool(std::string_view data)>;
void stream_provider(const core::net::HttpRequest& http, EventSink& sink, const OnEventData& on_data,
                     size_t max_bytes = MAX_PROVIDER_ANSWER_BYTES);

// The same for a body that is not an event stream of text: `on_bytes` gets each network read
// as it came. It may throw LlmError and answers false to abort the transfer.
using OnStreamBytes = std::function<bool(std::string_view bytes)>;
void stream_provider_bytes(const core::net::HttpRequest& http, EventSink& sink, const OnStreamBytes& on_bytes,
                           size_t max_bytes = MAX_PROVIDER_ANSWER_BYTES);

// `base` without trailing slashes, then `path` (which starts with "/").
std::string join_url(std::string base, std::string_view path);

double seconds_since(std::chrono::steady_clock::time_point start);

// The conversation of a blocking result: the request's messages and the assistant turn.
std::vector<Message> conversation_with_answer(const std::vector<Message>& messages, const Content& content,
                                              const std::vector<ToolCall>& tool_calls);

}  // namespace qv::llm
