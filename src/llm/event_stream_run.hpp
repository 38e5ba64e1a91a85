#pragma once
// The one streamed call over a text event stream, shared by the adapters: each event's data
// goes to the protocol's accumulator (text deltas through a fast path that builds no JSON
// tree), its events to the consumer, and the completion last.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "json/json_fwd.hpp"
#include "llm/generation_stream.hpp"
#include "llm/provider_errors.hpp"
#include "llm/provider_transport.hpp"
#include "llm/repeated_framing.hpp"
#include "llm/sse_reader.hpp"

namespace qv::llm {

// `Accumulator` has add_text(std::string&&) -> ContentEvent, add(const Json&) -> events,
// finished() and completion(seconds). `TextDelta` reads a pure text delta (and where its text
// literal lies) or gives none.
// "[DONE]" ends the data. Without `closing_event_required` a stream that simply ends is
// complete (protocols whose closing marker is optional in practice).
template <class Accumulator, class TextDelta>
class SseStreamDecoder final : public StreamDecoder {
 public:
  SseStreamDecoder(Accumulator accumulator, TextDelta text_delta_of, bool closing_event_required)
      : accumulator_(std::move(accumulator)), text_delta_of_(std::move(text_delta_of)), closing_event_required_(closing_event_required) {}

  bool feed(std::string_view bytes, EventSink& sink) override {
    return reader_.feed(bytes, [&](std::string_view data) { return take(data, sink); });
  }

  void finish(EventSink& sink) override {
    reader_.finish([&](std::string_view data) { return take(data, sink); });
    if (sink.closed()) return;
    if (closing_event_required_ && !accumulator_.finished()) throw truncated_stream();
    sink.push(accumulator_.completion(seconds_since(started_)));
  }

 private:
  bool take(std::string_view data, EventSink& sink) {
    if (done_) return true;
    if (data == "[DONE]") {
      done_ = true;
      return true;
    }
    if (std::optional<std::string> text = framing_.text_delta(data, text_delta_of_))
      return text->empty() || sink.push(accumulator_.add_text(std::move(*text)));
    Json event = Json::parse(data, nullptr, false);
    if (event.is_discarded()) throw unreadable_answer("a stream event is not JSON");
    for (auto& e : accumulator_.add(event))
      if (!sink.push(std::move(e))) return false;
    return true;
  }

  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  Accumulator accumulator_;
  TextDelta text_delta_of_;
  bool closing_event_required_;
  SseDataReader reader_;
  RepeatedFraming framing_;  // of the last text delta
  bool done_ = false;
};

// Starts the streamed call (see start_provider_stream): it is read as the consumer takes events.
template <class Accumulator, class TextDelta>
GenerationStream start_event_stream(core::net::HttpRequest http, Accumulator accumulator, TextDelta text_delta_of,
                                    bool closing_event_required = true) {
  return start_provider_stream(std::move(http), std::make_unique<SseStreamDecoder<Accumulator, TextDelta>>(
                                                    std::move(accumulator), std::move(text_delta_of), closing_event_required));
}

}  // namespace qv::llm
