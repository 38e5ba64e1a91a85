#include "llm/sse_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llm/event_stream_run.hpp"
#include "llm/llm_error.hpp"
#include "llm/openai_responses/responses_response.hpp"

namespace qv::llm {
namespace {

std::vector<std::string> read_in_pieces(const std::string& wire, size_t piece) {
  std::vector<std::string> out;
  SseDataReader reader;
  auto collect = [&](std::string_view data) {
    out.emplace_back(data);
    return true;
  };
  for (size_t i = 0; i < wire.size(); i += piece) reader.feed(std::string_view(wire).substr(i, piece), collect);
  reader.finish(collect);
  return out;
}

TEST(SseDataReader, SameEventsWhateverTheSplit) {
  const std::string wire =
      ": comment\n"
      "event: message\ndata: {\"a\":1}\n\n"
      "data:no-space\r\n\r\n"
      "data: line one\ndata: line two\nid: 7\n\n"
      "\n\n"
      "data: [DONE]";  // the last event is not closed by a blank line
  const std::vector<std::string> expected{"{\"a\":1}", "no-space", "line one\nline two", "[DONE]"};
  for (size_t piece : {1, 2, 3, 7, 1000}) EXPECT_EQ(read_in_pieces(wire, piece), expected) << piece;
}

TEST(SseDataReader, StopsWhenTheHandlerSaysSo) {
  SseDataReader reader;
  int seen = 0;
  auto stop_after_first = [&](std::string_view) { return ++seen < 1; };
  EXPECT_FALSE(reader.feed("data: a\n\ndata: b\n\n", stop_after_first));
  EXPECT_EQ(seen, 1);
}

TEST(SseDataReader, OneEventAtATimeEndsJustPastItsBlankLine) {
  SseDataReader reader;
  std::vector<std::string> seen;
  auto collect = [&](std::string_view data) {
    seen.emplace_back(data);
    return true;
  };
  const std::string_view wire = "event: a\ndata: one\n\ndata: two\r\n\r\ndata: thr";
  size_t used = 0;
  ASSERT_TRUE(reader.feed_event(wire, collect, used));
  EXPECT_EQ(wire.substr(0, used), "event: a\ndata: one\n\n");
  EXPECT_TRUE(reader.between_events());
  size_t more = 0;
  ASSERT_TRUE(reader.feed_event(wire.substr(used), collect, more));
  EXPECT_EQ(wire.substr(used, more), "data: two\r\n\r\n");
  used += more;
  // No event ends in the rest: all of it is taken and held for the next bytes.
  ASSERT_TRUE(reader.feed_event(wire.substr(used), collect, more));
  EXPECT_EQ(more, wire.size() - used);
  EXPECT_FALSE(reader.between_events());
  ASSERT_TRUE(reader.feed_event("ee\n\n", collect, more));
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
}

// The decoder reads a delta that repeats the last one's bytes without splitting its lines or
// reading its JSON; whatever the cut of the stream into reads, it gives the same events as when
// every event is read the full way (one byte per read), including deltas that only look alike.
TEST(SseStreamDecoder, RepeatedDeltasReadAsTheFullWayReadsThem) {
  const auto delta = [](const std::string& literal, const std::string& lead = "", const std::string& end = "\n\n") {
    return lead + "event: response.output_text.delta\ndata: {\"type\":\"response.output_text.delta\",\"item_id\":\"m\",\"output_index\":0,\"delta\":" +
           literal + "}" + end;
  };
  const std::string wire =
      "event: response.created\ndata: {\"type\":\"response.created\",\"response\":{}}\n\n" + delta(R"("Hello")") +
      delta(R"(" world")") + delta(R"("q \" \u00e9 \\n")") + delta(R"("")") + delta(R"("after an id")", "id: 7\n") +
      ": ping\n\n" + delta(R"("crlf")", "", "\r\n\r\n") + delta(R"("two","delta":"members")") + delta(R"("spaced" )") +
      "event: response.reasoning_summary_text.delta\ndata: {\"type\":\"response.reasoning_summary_text.delta\",\"item_id\":\"m\",\"output_index\":0,\"delta\":\"hmm\"}\n\n" +
      delta(R"("last")") + "event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":{\"status\":\"completed\"}}\n\n";

  struct Collect final : EventSink {
    std::vector<std::string> events;
    bool push(StreamEvent&& event) override {
      if (const auto* c = std::get_if<ContentEvent>(&event)) events.push_back("content:" + c->chunk);
      if (const auto* t = std::get_if<ThinkingEvent>(&event)) events.push_back("thinking:" + t->chunk);
      if (const auto* done = std::get_if<CompletionEvent>(&event)) events.push_back("done:" + content_text(done->content));
      return true;
    }
    bool closed() const override { return false; }
  };
  const auto decode = [&](size_t piece) {
    SseStreamDecoder decoder(openai_responses::ResponsesStreamAccumulator(), &openai_responses::text_delta_of, true);
    Collect sink;
    for (size_t at = 0; at < wire.size(); at += piece) decoder.feed(std::string_view(wire).substr(at, piece), sink);
    decoder.finish(sink);
    return sink.events;
  };
  const std::vector<std::string> expected{"content:Hello",      "content: world", "content:q \" \u00e9 \\n", "content:after an id",
                                          "content:crlf",       "content:members", "content:spaced",         "thinking:hmm",
                                          "content:last",
                                          "done:Hello worldq \" \u00e9 \\nafter an idcrlfmembersspacedlast"};
  EXPECT_EQ(decode(1), expected);
  for (size_t piece : {size_t(7), size_t(64), size_t(150), wire.size()}) EXPECT_EQ(decode(piece), expected) << piece;

  // A literal that no longer closes where the framing resumes is read the full way, and a
  // broken one fails as it does there.
  SseStreamDecoder decoder(openai_responses::ResponsesStreamAccumulator(), &openai_responses::text_delta_of, true);
  Collect sink;
  EXPECT_THROW(decoder.feed(delta(R"("a")") + delta(R"("b)"), sink), LlmError);
  EXPECT_EQ(sink.events, std::vector<std::string>{"content:a"});
}

}  // namespace
}  // namespace qv::llm
