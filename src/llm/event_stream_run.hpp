#pragma once
// The one loop of a streamed call over a text event stream, shared by the adapters: each
// event's data goes to the protocol's accumulator (text deltas through a fast path that builds
// no JSON tree), its events to the consumer, and the completion last.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "json/json_fwd.hpp"
#include "llm/generation_stream.hpp"
#include "llm/provider_errors.hpp"
#include "llm/provider_transport.hpp"

namespace qv::llm {

// `Accumulator` has add_text(std::string) -> ContentEvent, add(const Json&) -> events,
// finished() and completion(seconds). `text_delta_of` reads a pure text delta or gives none.
// "[DONE]" ends the data. Without `closing_event_required` a stream that simply ends is
// complete (protocols whose closing marker is optional in practice).
template <class Accumulator, class TextDelta>
void run_event_stream(const core::net::HttpRequest& http, EventSink& sink, Accumulator& accumulator, TextDelta text_delta_of,
                      bool closing_event_required = true) {
  const auto started = std::chrono::steady_clock::now();
  bool done = false;
  stream_provider(http, sink, [&](std::string_view data) {
    if (done) return true;
    if (data == "[DONE]") {
      done = true;
      return true;
    }
    if (std::optional<std::string> text = text_delta_of(data)) return text->empty() || sink.push(accumulator.add_text(std::move(*text)));
    Json event = Json::parse(data, nullptr, false);
    if (event.is_discarded()) throw unreadable_answer("a stream event is not JSON");
    for (auto& e : accumulator.add(event))
      if (!sink.push(std::move(e))) return false;
    return true;
  });
  if (sink.closed()) return;
  if (closing_event_required && !accumulator.finished()) throw truncated_stream();
  sink.push(accumulator.completion(seconds_since(started)));
}

}  // namespace qv::llm
