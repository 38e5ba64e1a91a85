// The model client's own cost per streamed call: each protocol's adapter reads a stream of 1,000 content
// events from a loopback fake that answers at once, beside the raw HTTP client reading the same
// bytes. The ratio adapter / raw is the overhead of parsing events and handing them over.
#include <benchmark/benchmark.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "fake_http_server.hpp"
#include "json/writers.hpp"
#include "llm/anthropic/anthropic_client.hpp"
#include "llm/anthropic/messages_response.hpp"
#include "llm/bedrock/bedrock_client.hpp"
#include "llm/bedrock/event_stream.hpp"
#include "llm/event_stream_run.hpp"
#include "llm/gemini/gemini_client.hpp"
#include "llm/gemini/gemini_response.hpp"
#include "llm/openai_chat/chat_response.hpp"
#include "llm/openai_chat/openai_chat_client.hpp"
#include "llm/openai_responses/openai_responses_client.hpp"
#include "llm/openai_responses/responses_response.hpp"

namespace {

using qv::Json;
using qv::test::CannedReply;
using qv::test::FakeHttpServer;
namespace llm = qv::llm;

// The event-count checks below expect CHUNKS + 1 events from every decoder, so each stream builder
// must carry exactly this many text pieces.
constexpr int CHUNKS = 1000;

// JSON escapes line breaks inside strings, so the payload stays on one data line, and the blank
// line after it ends the event.
std::string data(const Json& event) { return "data: " + qv::json::dumps_compact(event, false) + "\n\n"; }
// The event name is copied from the payload's own type field, so the two cannot disagree; a
// payload without a type gets an empty name.
std::string typed(const Json& event) { return "event: " + event.value("type", "") + "\n" + data(event); }

// The number makes each piece differ, and pieces run from 6 bytes ("word0 ") to 8 ("word999 ").
std::string chunk_text(int i) { return "word" + std::to_string(i) + " "; }

// These events carry no event name, so a reader has only the JSON payload to go by.
std::string chat_stream() {
  std::string out;
  for (int i = 0; i < CHUNKS; ++i)
    out += data(Json{{"id", "c"}, {"object", "chat.completion.chunk"},
                     {"choices", Json::array({Json{{"index", 0}, {"delta", {{"content", chunk_text(i)}}}, {"finish_reason", nullptr}}})}});
  // The finish reason comes in a chunk of its own with an empty delta, so it ends the answer
  // without adding text.
  out += data(Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}});
  // The end mark is a bare word rather than JSON, so it is appended by hand instead of through
  // data().
  return out + "data: [DONE]\n\n";
}

// The text deltas sit between a created and a completed event; status and token usage arrive only
// with the last one.
std::string responses_stream() {
  std::string out = typed(Json{{"type", "response.created"}, {"response", {{"status", "in_progress"}}}});
  for (int i = 0; i < CHUNKS; ++i)
    out += typed(Json{{"type", "response.output_text.delta"}, {"item_id", "msg_1"}, {"output_index", 0}, {"content_index", 0}, {"delta", chunk_text(i)}});
  return out + typed(Json{{"type", "response.completed"}, {"response", {{"status", "completed"}, {"usage", {{"output_tokens", CHUNKS}}}}}});
}

// Usage is split over the stream: input tokens come in message_start, output tokens in
// message_delta near the end, so a reader has to combine the two.
std::string anthropic_stream() {
  std::string out = typed(Json{{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 3}}}}}});
  out += typed(Json{{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
  for (int i = 0; i < CHUNKS; ++i)
    out += typed(Json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", chunk_text(i)}}}});
  out += typed(Json{{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}, {"usage", {{"output_tokens", CHUNKS}}}});
  return out + typed(Json{{"type", "message_stop"}});
}

std::string gemini_stream() {
  std::string out;
  for (int i = 0; i < CHUNKS; ++i) {
    Json candidate{{"content", {{"role", "model"}, {"parts", Json::array({Json{{"text", chunk_text(i)}}})}}}, {"index", 0}};
    // There is no separate closing event here: the finish reason rides on the last text piece, i =
    // 999. The wire therefore holds 1,000 events while the checks expect 1,001 from the decoder.
    if (i + 1 == CHUNKS) candidate["finishReason"] = "STOP";
    out += data(Json{{"candidates", Json::array({candidate})}});
  }
  return out;
}

// Bedrock frames are binary, not text lines. The kind of event travels in the :event-type header,
// so the payload does not repeat it.
std::string bedrock_event(const std::string& type, const Json& payload) {
  return llm::bedrock::encode_event_message({{":event-type", type}, {":content-type", "application/json"}, {":message-type", "event"}},
                                            qv::json::dumps_compact(payload, false));
}

std::string bedrock_stream() {
  std::string out = bedrock_event("messageStart", {{"role", "assistant"}});
  for (int i = 0; i < CHUNKS; ++i)
    out += bedrock_event("contentBlockDelta", {{"contentBlockIndex", 0}, {"delta", {{"text", chunk_text(i)}}}});
  out += bedrock_event("contentBlockStop", {{"contentBlockIndex", 0}});
  out += bedrock_event("messageStop", {{"stopReason", "end_turn"}});
  // Usage follows messageStop, so a reader that quit at the stop event would miss it. The total is
  // 5 + 1,000 = 1,005.
  return out + bedrock_event("metadata", {{"usage", {{"inputTokens", 5}, {"outputTokens", CHUNKS}, {"totalTokens", CHUNKS + 5}}}});
}

// The body is kept beside the server so that the raw read can check its byte count against it.
// Members are destroyed in reverse order, so the client goes before the server it talks to.
struct Fixture {
  std::string body;
  std::unique_ptr<FakeHttpServer> server;
  std::unique_ptr<llm::LlmClient> client;
  std::string url;  // what the raw read fetches: the adapter's own address
};

// Builds the stream, server and client on the first call for a name and returns the cached entry
// afterwards. The benchmarks call it before their timed loop, which keeps this setup out of the
// figures. References stay valid because std::map does not move its entries on insertion. No lock
// guards the map, so calls must come from one thread. An unknown name falls through to the gemini
// branch in every choice below.
Fixture& fixture(const std::string& name) {
  static std::map<std::string, Fixture> fixtures;
  auto it = fixtures.find(name);
  if (it != fixtures.end()) return it->second;
  Fixture f;
  f.body = name == "chat"        ? chat_stream()
           : name == "responses" ? responses_stream()
           : name == "anthropic" ? anthropic_stream()
           : name == "bedrock"   ? bedrock_stream()
                                 : gemini_stream();
  const std::string type = name == "bedrock" ? "application/vnd.amazon.eventstream" : "text/event-stream";
  f.server = std::make_unique<FakeHttpServer>(CannedReply::body(200, type, {f.body}));
  llm::GenerationDefaults generation;
  generation.max_output_tokens = 4096;
  if (name == "chat") {
    llm::openai_chat::OpenAiChatConfig c;
    c.base_url = f.server->url("/v1");
    c.generation = generation;
    f.client = std::make_unique<llm::openai_chat::OpenAiChatClient>(c);
  } else if (name == "responses") {
    auto c = llm::openai_responses::openai_responses_config("k");
    c.url = f.server->url("/v1/responses");
    c.generation = generation;
    f.client = std::make_unique<llm::openai_responses::OpenAiResponsesClient>(c);
  } else if (name == "anthropic") {
    llm::anthropic::AnthropicConfig c;
    c.api_key = "k";
    c.base_url = f.server->url("");
    c.generation = generation;
    f.client = std::make_unique<llm::anthropic::AnthropicClient>(c);
  } else if (name == "bedrock") {
    llm::bedrock::BedrockConfig c;
    c.region = "us-west-2";
    c.api_key = "k";
    c.base_url = f.server->url("");
    c.generation = generation;
    f.client = std::make_unique<llm::bedrock::BedrockClient>(c);
  } else {
    auto c = llm::gemini::google_config("k");
    c.models_url = f.server->url("/v1beta/models");
    c.generation = generation;
    f.client = std::make_unique<llm::gemini::GeminiClient>(c);
  }
  // The raw read uses the same server on a path of its own; the size check in BM_RawHttpRead
  // confirms that the whole body came back.
  f.url = f.server->url("/stream");
  // Moving the fixture moves only the pointers; the server and client objects keep their heap
  // addresses.
  return fixtures.emplace(name, std::move(f)).first->second;
}

// Each protocol gets a model name in its own form, with chat and responses sharing the last
// branch. The reply is canned, so the prompt has no effect on the stream's length.
llm::GenerateRequest request(const std::string& name) {
  llm::GenerateRequest r;
  r.model = name == "gemini"      ? "gemini-2.0-flash"
            : name == "anthropic" ? "claude-3-5-haiku-latest"
            : name == "bedrock"   ? "us.anthropic.claude-3-5-haiku-20241022-v1:0"
                                  : "gpt-4o";
  r.messages = {llm::UserMessage::of_text("Write a thousand words.")};
  return r;
}

// The peer: the one HTTP client reading the same stream, as a streamed call, bytes discarded.
void BM_RawHttpRead(benchmark::State& state, std::string name) {
  Fixture& f = fixture(name);
  qv::core::net::HttpRequest http;
  http.method = "POST";
  http.url = f.url;
  http.body = R"({"model":"m"})";
  http.cancelled = [] { return false; };  // the same cancellable transfer the adapters use
  for (auto _ : state) {
    size_t bytes = 0;
    qv::core::net::http_stream(http, [](const auto&) { return true; }, [&](std::string_view b) {
      bytes += b.size();
      return true;
    });
    // A transfer that ended early would look fast, so a byte count that differs from the body
    // turns the run into an error instead of a figure.
    if (bytes != f.body.size()) state.SkipWithError("short read");
  }
}

// The request is built once outside the loop. Each iteration times a whole call: opening the
// stream, then draining it until next() returns nothing.
void BM_AdapterStream(benchmark::State& state, std::string name) {
  Fixture& f = fixture(name);
  const llm::GenerateRequest r = request(name);
  for (auto _ : state) {
    llm::GenerationStream stream = f.client->stream(r);
    int events = 0;
    while (auto event = stream.next()) ++events;
    // A lost, merged or split event changes the total of 1,001 and voids the run, so the time
    // always stands for the same work.
    if (events != CHUNKS + 1) state.SkipWithError("wrong event count");
  }
}

// The decoding alone, no network: the body handed over in pieces of the transfer's chunk size.
// What the adapter costs beyond the raw read, less what it costs to move the transfer on.
struct CountingSink final : llm::EventSink {
  int events = 0;
  bool push(llm::StreamEvent&&) override {
    ++events;
    return true;
  }
  // The sink never reports itself closed and push() always accepts, so the decoder has no cause to
  // stop before the end of the body.
  bool closed() const override { return false; }
};

// The accumulator comes in as const and each iteration builds a new decoder from it, so no run
// starts with state left by the one before.
template <class Accumulator, class TextDelta>
void decode_whole(benchmark::State& state, const std::string& name, const Accumulator& accumulator, TextDelta text_delta_of) {
  const std::string& body = fixture(name).body;
  for (auto _ : state) {
    llm::SseStreamDecoder<Accumulator, TextDelta> decoder(accumulator, text_delta_of, true);
    CountingSink sink;
    // The step is 16,384 bytes and substr shortens the last piece: a body of 40,000 bytes would go
    // in as 16,384, 16,384 and 7,232. Cuts fall anywhere, even inside an event, so the decoder
    // must carry an unfinished event over to the next feed.
    for (size_t at = 0; at < body.size(); at += 16 * 1024) decoder.feed(std::string_view(body).substr(at, 16 * 1024), sink);
    // The events are counted only after finish(), so anything it pushes is part of the total.
    decoder.finish(sink);
    if (sink.events != CHUNKS + 1) state.SkipWithError("wrong event count");
  }
}

// Each protocol has its own accumulator type, so the template is chosen by name here. Bedrock has
// no branch because its binary frames are not server-sent events; a name without a branch would
// run no loop at all.
void BM_DecodeOnly(benchmark::State& state, std::string name) {
  if (name == "chat") decode_whole(state, name, llm::openai_chat::ChatStreamAccumulator(), &llm::openai_chat::text_delta_of);
  if (name == "responses") decode_whole(state, name, llm::openai_responses::ResponsesStreamAccumulator(), &llm::openai_responses::text_delta_of);
  if (name == "anthropic") decode_whole(state, name, llm::anthropic::MessagesStreamAccumulator(""), &llm::anthropic::text_delta_of);
  if (name == "gemini") decode_whole(state, name, llm::gemini::GeminiAccumulator(), &llm::gemini::text_delta_of);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DecodeOnly, chat, std::string("chat"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeOnly, responses, std::string("responses"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeOnly, anthropic, std::string("anthropic"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeOnly, gemini, std::string("gemini"))->Unit(benchmark::kMicrosecond);
// Raw read and adapter are registered in pairs, which puts the two halves of each ratio next to
// each other in the report. Both use the same cached fixture.
BENCHMARK_CAPTURE(BM_RawHttpRead, chat, std::string("chat"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AdapterStream, chat, std::string("chat"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawHttpRead, responses, std::string("responses"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AdapterStream, responses, std::string("responses"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawHttpRead, anthropic, std::string("anthropic"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AdapterStream, anthropic, std::string("anthropic"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawHttpRead, gemini, std::string("gemini"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AdapterStream, gemini, std::string("gemini"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawHttpRead, bedrock, std::string("bedrock"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AdapterStream, bedrock, std::string("bedrock"))->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
