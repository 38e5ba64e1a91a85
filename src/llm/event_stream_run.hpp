#pragma once
// The one streamed call over a text event stream, shared by the adapters: each event's data
// goes to the protocol's accumulator (text deltas through a fast path that builds no JSON
// tree), its events to the consumer, and the completion last.
#include <chrono>
#include <functional>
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
#include "json/parse.hpp"

namespace qv::llm {

// `Accumulator` has add_text(std::string_view), add(const Json&) -> events, finished() and
// completion(seconds). `TextDelta` reads a pure text delta (and where its text literal lies) or
// gives none.
// "[DONE]" ends the data. Without `closing_event_required` a stream that simply ends is
// complete (protocols whose closing marker is optional in practice).
//
// A text delta is read in one of three ways, the cheapest that applies: a whole event whose
// bytes repeat those of the last text delta's event around another text literal is taken
// without splitting its lines; an event's data that repeats the last delta's data the same way
// is taken without reading its JSON; anything else is read the full way.
template <class Accumulator, class TextDelta>
class SseStreamDecoder final : public StreamDecoder {
 public:
  SseStreamDecoder(Accumulator accumulator, TextDelta text_delta_of, bool closing_event_required)
      : accumulator_(std::move(accumulator)), text_delta_of_(std::move(text_delta_of)), closing_event_required_(closing_event_required) {}

  bool feed(std::string_view bytes, EventSink& sink) override {
    const SseDataReader::OnData on_data = [&](std::string_view data) { return take(data, sink); };
    size_t at = 0;
    for (;;) {
      if (!done_ && event_framing_.known() && reader_.between_events()) {
        for (RepeatedFraming::Repeat repeat; event_framing_.repeat_at(bytes, at, repeat);) {
          const std::optional<std::string_view> text = event_framing_.text_at(bytes, repeat);
          if (!text) break;  // read the full way, which fails or reads it as it can
          if (!push_text(*text, sink)) return false;
          at = repeat.end;
        }
      }
      if (at == bytes.size()) return true;
      // The next event the ordinary way; a text delta that lay whole in these bytes is
      // remembered for the events after it.
      const bool starts_here = reader_.between_events();
      text_literal_ = {};
      size_t used = 0;
      if (!reader_.feed_event(bytes.substr(at), on_data, used)) return false;
      if (starts_here && reader_.between_events()) remember_event(bytes.substr(at, used));
      at += used;
    }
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
    json_scan::Span literal;
    if (std::optional<std::string_view> text = data_framing_.text_delta(data, text_delta_of_, &literal)) {
      text_literal_ = {data.data() + literal.begin, data.data() + literal.end};
      return push_text(*text, sink);
    }
    Json event = qv::json::parse_or_discarded(data);
    if (event.is_discarded()) throw unreadable_answer("a stream event is not JSON");
    for (auto& e : accumulator_.add(event))
      if (!sink.push(std::move(e))) return false;
    return true;
  }

  bool push_text(std::string_view text, EventSink& sink) {
    if (text.empty()) return true;
    accumulator_.add_text(text);
    return sink.push_content(text);
  }

  // `event` is one whole event just read; its framing is kept when it was a text delta whose
  // literal lies in it (its data was read where it lay).
  void remember_event(std::string_view event) {
    const auto inside = [&](const char* p) { return std::less_equal<>()(event.data(), p) && std::less_equal<>()(p, event.data() + event.size()); };
    if (!text_literal_.begin || !inside(text_literal_.begin) || !inside(text_literal_.end)) return;
    event_framing_.remember(event, {static_cast<size_t>(text_literal_.begin - event.data()), static_cast<size_t>(text_literal_.end - event.data())});
  }

  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  Accumulator accumulator_;
  TextDelta text_delta_of_;
  bool closing_event_required_;
  SseDataReader reader_;
  RepeatedFraming data_framing_;   // of the last text delta's data
  RepeatedFraming event_framing_;  // of the last text delta's whole event
  struct {
    const char* begin = nullptr;
    const char* end = nullptr;
  } text_literal_;  // where the text of the event just read lies, when it was a text delta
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
