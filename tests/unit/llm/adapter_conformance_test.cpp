// One suite run against every adapter through a loopback fake speaking that provider's format.
// Streams are cut into small random fragments, so events and lines arrive split anywhere.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/calls/llm_error_map.hpp"
#include "core/settings/settings.hpp"
#include "json/writers.hpp"
#include "llm/llm_error.hpp"
#include "provider_wires.hpp"

namespace qv::llm::test {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using qv::test::RecordedRequest;

// Key order is no part of these checks.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

void expect_fields(const RecordedRequest& sent, const Expect& expect, const std::string& label) {
  const Json body = Json::parse(sent.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << label << ": " << sent.body;
  for (const auto& [pointer, value] : expect) {
    const Json::json_pointer at(pointer);
    if (value == ABSENT) {
      EXPECT_FALSE(body.contains(at)) << label << ": " << pointer << " should be absent in " << sent.body;
    } else if (!body.contains(at)) {
      ADD_FAILURE() << label << ": " << pointer << " missing in " << sent.body;
    } else {
      EXPECT_EQ(unordered(body.at(at)), unordered(value)) << label << ": " << pointer;
    }
  }
}

// Every field of `expect` is absent from the body or holds another value.
void expect_not_fields(const RecordedRequest& sent, const Expect& expect, const std::string& label) {
  const Json body = Json::parse(sent.body, nullptr, false);
  for (const auto& [pointer, value] : expect) {
    const Json::json_pointer at(pointer);
    if (value != ABSENT && body.contains(at)) {
      EXPECT_NE(unordered(body.at(at)), unordered(value)) << label << ": " << pointer << " should not be in " << sent.body;
    }
  }
}

struct Collected {
  std::vector<std::string> types;
  std::string content_chunks, thinking_chunks;
  std::optional<CompletionEvent> completion;
};

Collected drain(GenerationStream& stream) {
  Collected c;
  while (auto event = stream.next()) {
    c.types.emplace_back(event_type(*event));
    if (const auto* e = std::get_if<ContentEvent>(&*event)) c.content_chunks += e->chunk;
    if (const auto* e = std::get_if<ThinkingEvent>(&*event)) c.thinking_chunks += e->chunk;
    if (const auto* e = std::get_if<CompletionEvent>(&*event)) c.completion = *e;
  }
  return c;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

FunctionTool weather_tool() {
  return FunctionTool{"get_weather", "Looks up the weather", Json::parse(R"({"type":"object","properties":{"city":{"type":"string"}}})"), false};
}

class Conformance : public ::testing::TestWithParam<Wire> {
 protected:
  const Wire& wire() const { return GetParam(); }

  std::unique_ptr<LlmClient> client(const FakeHttpServer& server, GenerationDefaults generation = {}) const {
    return wire().make(server, generation);
  }
  GenerateRequest ask(std::vector<Message> messages) const {
    GenerateRequest request;
    request.model = wire().model;
    request.messages = std::move(messages);
    return request;
  }
  CannedReply whole(const Json& body, int status = 200) const {
    if (status == 200 && wire().blocking_reply) return wire().blocking_reply(body);
    return CannedReply::json(status, json::dumps_compact(body, false));
  }
  // The end of the first event at or after `at`.
  size_t event_end_after(const std::string& stream, size_t at) const {
    for (size_t end : wire().event_ends(stream))
      if (end > at) return end;
    return stream.size();
  }
  CannedReply streamed(const std::string& sse_text, unsigned seed = 7) const {
    CannedReply reply = CannedReply::body(200, "text/event-stream", {sse_text});
    reply.split_max = 9;
    reply.split_seed = seed;
    return reply;
  }
  void expect_request_line(const RecordedRequest& sent, const std::string& target) const {
    EXPECT_EQ(sent.request_line(), "POST " + target + " HTTP/1.1");
    if (wire().check_auth) wire().check_auth(sent);
    else EXPECT_EQ(sent.header(wire().auth.first), wire().auth.second);
    EXPECT_EQ(sent.request_line().find(wire().secret), std::string::npos) << "the key must never be in the URL";
  }
};

TEST_P(Conformance, PlainTextAnswer) {
  FakeHttpServer server(whole(wire().text_answer("Hello there", false)));
  GenerationResult result = client(server)->generate(ask({SystemMessage{"Be brief."}, UserMessage::of_text("Hello")}));
  EXPECT_EQ(content_text(result.content), "Hello there");
  EXPECT_EQ(result.finish_reason, "stop");
  EXPECT_TRUE(result.usage.is_object());
  EXPECT_TRUE(result.tool_calls.empty());
  ASSERT_TRUE(result.messages);
  EXPECT_EQ(std::get<AssistantMessage>(result.messages->back()).texts, (std::vector<std::string>{"Hello there"}));
  const auto sent = server.requests().at(0);
  expect_request_line(sent, wire().blocking_target);
  expect_fields(sent, wire().plain, "plain");
}

TEST_P(Conformance, StreamedTextJoinsToTheContent) {
  for (unsigned seed : {1u, 2u, 3u}) {
    FakeHttpServer server(streamed(wire().stream_answer({{"Hel", "lo, w", "örld"}, "Pondering", false}), seed));
    GenerationStream stream = client(server)->stream(ask({SystemMessage{"Be brief."}, UserMessage::of_text("Hello")}));
    const Collected got = drain(stream);
    ASSERT_TRUE(got.completion) << "seed " << seed;
    EXPECT_EQ(got.types.front(), "thinking");
    EXPECT_EQ(got.types.back(), "completion");
    EXPECT_EQ(got.thinking_chunks, "Pondering");
    EXPECT_EQ(got.content_chunks, "Hello, wörld");
    EXPECT_EQ(content_text(got.completion->content), got.content_chunks);
    EXPECT_EQ(got.completion->finish_reason, "stop");
    EXPECT_TRUE(got.completion->usage.is_object());
    EXPECT_GT(got.completion->duration_seconds, 0);
    const auto sent = server.requests().at(0);
    expect_request_line(sent, wire().stream_target);
    expect_fields(sent, wire().plain, "streamed");
  }
}

// Escapes and multi-byte characters in the deltas, the stream cut every one to three bytes:
// an escape or a UTF-8 sequence split between two network reads still reads whole.
TEST_P(Conformance, EscapesAndMultiByteTextCutBetweenReads) {
  const std::vector<std::string> chunks{"a \"quote\" and a back\\slash", "\nnew line\ttab", "é中😀", "€ end"};
  std::string joined;
  for (const auto& chunk : chunks) joined += chunk;
  std::string sse_text = wire().stream_answer({chunks, "t", false});
  // Text event streams may also write characters as \u escapes (the binary framing's checksums
  // forbid rewriting its payloads).
  const bool text_events = !wire().name.starts_with("bedrock");
  for (bool unicode_escapes : {false, true}) {
    if (unicode_escapes && !text_events) continue;
    const std::string wire_text = unicode_escapes ? replace_all(replace_all(sse_text, "é", "\\u00e9"), "😀", "\\ud83d\\ude00") : sse_text;
    for (unsigned seed : {21u, 22u}) {
      CannedReply reply = streamed(wire_text, seed);
      reply.split_max = 3;
      FakeHttpServer server(reply);
      GenerationStream stream = client(server)->stream(ask({UserMessage::of_text("x")}));
      const Collected got = drain(stream);
      ASSERT_TRUE(got.completion) << seed;
      EXPECT_EQ(got.content_chunks, joined) << "seed " << seed << (unicode_escapes ? ", \\u escapes" : "");
      EXPECT_EQ(content_text(got.completion->content), joined) << seed;
    }
  }
}

TEST_P(Conformance, ImagePartsInlineAndByUrl) {
  FakeHttpServer server(whole(wire().text_answer("A cat", false)));
  const ImagePart inline_image = ImagePart::from_bytes(std::string("\x89PNG", 4), "image/png");
  const ImagePart url_image = ImagePart::from_url("https://x.test/a.jpg");
  if (!wire().takes_image_urls) {
    try {
      client(server)->generate(ask({UserMessage{{TextPart{"look"}, url_image}}}));
      ADD_FAILURE() << "an image by URL was sent to a protocol that takes only bytes";
    } catch (const LlmError& e) {
      EXPECT_EQ(e.status_code(), 400);
    }
    EXPECT_TRUE(server.requests().empty());
    client(server)->generate(ask({UserMessage{{TextPart{"look"}, inline_image}}}));
  } else {
    client(server)->generate(ask({UserMessage{{TextPart{"look"}, inline_image, url_image}}}));
  }
  expect_fields(server.requests().at(0), wire().image, "image");
}

TEST_P(Conformance, ToolCallRoundTripThroughAToolMessage) {
  const ToolCall asked{"call_1", "get_weather", R"({"city":"Paris"})"};
  FakeHttpServer server(std::vector<CannedReply>{whole(wire().tool_call_answer(asked)), whole(wire().text_answer("It is sunny", false))});
  auto model = client(server);
  GenerateRequest first = ask({UserMessage::of_text("Weather in Paris?")});
  first.tools = {weather_tool(), FunctionTool{"not_allowed", "Must not be offered", Json{{"type", "object"}}, false}};
  first.tool_choice = ToolChoice{"auto", {"get_weather"}};
  GenerationResult called = model->generate(first);
  ASSERT_EQ(called.tool_calls.size(), 1u);
  EXPECT_EQ(called.tool_calls[0].id, wire().answered_call_id);
  EXPECT_EQ(called.tool_calls[0].name, "get_weather");
  EXPECT_EQ(Json::parse(called.tool_calls[0].arguments), Json::parse(asked.arguments));
  EXPECT_EQ(called.finish_reason, "tool_calls");

  GenerateRequest second = first;
  second.messages = *called.messages;
  second.messages.push_back(ToolResponseMessage{called.tool_calls[0].id, {TextPart{"sunny"}}});
  EXPECT_EQ(content_text(model->generate(second).content), "It is sunny");
  ASSERT_EQ(server.requests().size(), 2u);
  Expect round = wire().tool_round;
  // The conversation replays the id the adapter handed out.
  for (auto& [pointer, value] : round)
    if (value.dump().find("call_1") != std::string::npos && wire().answered_call_id != "call_1")
      value = Json::parse(replace_all(value.dump(), "call_1", wire().answered_call_id));
  expect_fields(server.requests().at(1), round, "tool round trip");
}

TEST_P(Conformance, JsonSchemaAnswerArrivesAsTheDocument) {
  FakeHttpServer server(whole(wire().json_answer(R"({"title":"Solar"})")));
  GenerateRequest request = ask({UserMessage::of_text("Title?")});
  request.response_format = JsonSchemaFormat{"answer", Json::parse(R"({"type":"object","properties":{"title":{"type":"string"}},"required":["title"],"additionalProperties":false})"), false};
  GenerationResult result = client(server)->generate(request);
  EXPECT_EQ(Json::parse(content_text(result.content)), Json::parse(R"({"title":"Solar"})"));
  EXPECT_TRUE(result.tool_calls.empty());
  EXPECT_EQ(result.finish_reason, "stop");
  expect_fields(server.requests().at(0), wire().json_schema, "json schema");
}

// A search asked for with a JSON answer must run: where the protocol's JSON answer would keep
// the search from running, the search is made first and its findings go into the answer call.
TEST_P(Conformance, WebSearchWithAJsonAnswer) {
  if (!wire().has_web_search) {
    GTEST_SKIP() << "no built-in search";
  }
  const std::string findings = "Solar output rose by a fifth (source: energy.example)";
  for (bool streamed_call : {false, true}) {
    const std::string label = streamed_call ? "streamed" : "blocking";
    // The search call is always a blocking one; the answer comes as the caller asked.
    const CannedReply json_reply = streamed_call ? streamed(wire().stream_answer({{R"({"title":)", R"("Solar"})"}, "", false}))
                                                 : whole(wire().json_answer(R"({"title":"Solar"})"));
    std::vector<CannedReply> replies{json_reply};
    if (wire().searches_before_schema_answer) replies = {whole(wire().text_answer(findings, false)), json_reply};
    FakeHttpServer server(replies);
    GenerateRequest request = ask({UserMessage::of_text("A deck on this year's solar output")});
    request.tools = {WebSearchTool{}};
    request.response_format = JsonSchemaFormat{"answer", Json::parse(R"({"type":"object","properties":{"title":{"type":"string"}},"required":["title"],"additionalProperties":false})"), false};
    if (streamed_call) {
      GenerationStream stream = client(server)->stream(request);
      drain(stream);
    } else {
      EXPECT_EQ(Json::parse(content_text(client(server)->generate(request).content)), Json::parse(R"({"title":"Solar"})")) << label;
    }
    if (!wire().searches_before_schema_answer) {
      ASSERT_EQ(server.requests().size(), 1u) << label;
      expect_fields(server.requests()[0], wire().web_search, label + " search and answer in one call");
      expect_fields(server.requests()[0], wire().json_schema, label + " search and answer in one call");
      continue;
    }
    const std::vector<RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 2u) << label;
    const RecordedRequest& search = sent[0];
    const RecordedRequest& answer = sent[1];
    expect_fields(search, wire().web_search, label + " search call");
    expect_not_fields(search, wire().json_schema, label + " search call");
    expect_fields(answer, wire().json_schema, label + " answer call");
    expect_not_fields(answer, wire().web_search, label + " answer call");
    EXPECT_NE(answer.body.find(findings), std::string::npos) << label << ": the findings must reach the answer call";
    EXPECT_NE(answer.body.find("this year's solar output"), std::string::npos) << label;
  }
}

TEST_P(Conformance, CutOffAnswerFinishesWithLength) {
  FakeHttpServer blocking(whole(wire().text_answer("Once upon", true)));
  EXPECT_EQ(client(blocking)->generate(ask({UserMessage::of_text("Story")})).finish_reason, "length");

  FakeHttpServer streaming(streamed(wire().stream_answer({{"Once ", "upon"}, "t", true})));
  GenerationStream stream = client(streaming)->stream(ask({UserMessage::of_text("Story")}));
  const Collected got = drain(stream);
  ASSERT_TRUE(got.completion);
  EXPECT_EQ(got.completion->finish_reason, "length");
  EXPECT_EQ(content_text(got.completion->content), "Once upon");
}

TEST_P(Conformance, ReasoningOnAndOffMapToTheProvidersFields) {
  struct Case {
    const char* label;
    Reasoning reasoning;
    const Expect& expect;
  } cases[] = {
      {"on", Reasoning{true, ReasoningEffort::high, 4000}, wire().reasoning_on},
      {"off", Reasoning{false, std::nullopt, std::nullopt}, wire().reasoning_off},
  };
  for (const auto& c : cases) {
    FakeHttpServer server(whole(wire().text_answer("ok", false)));
    GenerationDefaults generation;
    generation.reasoning = c.reasoning;
    client(server, generation)->generate(ask({UserMessage::of_text("Think")}));
    expect_fields(server.requests().at(0), c.expect, c.label);
  }
  // A model that does not think is never sent a reasoning field, whatever the settings say.
  FakeHttpServer server(whole(wire().text_answer("ok", false)));
  GenerationDefaults generation;
  generation.reasoning = Reasoning{true, ReasoningEffort::high, 4000};
  GenerateRequest request = ask({UserMessage::of_text("Think")});
  request.model = wire().model_without_thinking;
  if (wire().name == "anthropic") request.model = "claude-3-5-haiku-latest";
  if (wire().name == "google" || wire().name.starts_with("vertex")) request.model = "gemini-2.0-flash";
  client(server, generation)->generate(request);
  Expect none;
  for (const auto& [pointer, value] : wire().reasoning_on) none.emplace_back(pointer, ABSENT);
  expect_fields(server.requests().at(0), none, "model without thinking");
}

TEST_P(Conformance, NativeWebSearchTool) {
  FakeHttpServer server(whole(wire().text_answer("Found", false)));
  GenerateRequest request = ask({UserMessage::of_text("News?")});
  request.tools = {WebSearchTool{}};
  if (!wire().has_web_search) {
    try {
      client(server)->generate(request);
      ADD_FAILURE() << "a search the provider cannot run was asked for without an error";
    } catch (const LlmError& e) {
      EXPECT_EQ(e.status_code(), 400);
    }
    return;
  }
  EXPECT_EQ(content_text(client(server)->generate(request).content), "Found");
  expect_fields(server.requests().at(0), wire().web_search, "web search");
}

TEST_P(Conformance, ProviderErrorsSurfaceWithTheirStatusAndASafeDetail) {
  // The key as an administrator configures it; a provider that quotes it must not pass it on.
  const std::optional<std::string> configured_key = core::settings::get("CUSTOM_LLM_API_KEY");
  core::settings::set("CUSTOM_LLM_API_KEY", wire().secret);
  struct Case {
    int status;
    std::string message;
    std::string detail;  // what the caller's error map answers
    std::string shown;   // the error's own message, when it is not the provider's unchanged
  } cases[] = {
      {400, "max_tokens is too large for this model", "max_tokens is too large for this model", ""},
      {401, "invalid x-api-key", "Invalid API key. Please verify your API key and try again.", ""},
      {429, "Too many requests, slow down", "Too many requests, slow down", ""},
      {500, "Internal server trouble", "Internal server trouble", ""},
      {500, "Key " + wire().secret + " is not enabled for this project", "Key [REDACTED] is not enabled for this project",
       "Key [REDACTED] is not enabled for this project"},
      {400, "Header Authorization: Bearer unconfigured-credential-0123 refused",
       "Header Authorization: Bearer [REDACTED] refused", "Header Authorization: Bearer [REDACTED] refused"},
      {429, "quota of sk-proj-AbCdEf0123456789 exhausted", "quota of [REDACTED] exhausted", "quota of [REDACTED] exhausted"},
  };
  for (const auto& c : cases) {
    for (bool streamed_call : {false, true}) {
      FakeHttpServer server(whole(wire().error_body(c.status, c.message), c.status));
      auto model = client(server);
      try {
        if (streamed_call) {
          GenerationStream stream = model->stream(ask({UserMessage::of_text("x")}));
          drain(stream);
        } else {
          model->generate(ask({UserMessage::of_text("x")}));
        }
        ADD_FAILURE() << c.status << ": no error";
      } catch (const LlmError& e) {
        EXPECT_EQ(e.status_code(), c.status);
        EXPECT_EQ(e.message(), c.shown.empty() ? c.message : c.shown);
        EXPECT_EQ(std::string(e.what()).find(wire().secret), std::string::npos);
        const web::HttpError mapped = ai::calls::handle_llm_client_exceptions(std::current_exception());
        EXPECT_EQ(mapped.status, c.status);
        EXPECT_EQ(mapped.detail, c.detail) << c.status;
      }
    }
  }
  configured_key ? core::settings::set("CUSTOM_LLM_API_KEY", *configured_key) : core::settings::unset("CUSTOM_LLM_API_KEY");
}

TEST_P(Conformance, ClosingAStreamHalfWayDropsTheConnection) {
  std::string sse_text = wire().stream_answer({{"first", "second", "third"}, "t", false});
  // Only the part up to the first content is sent; then the provider keeps the stream alive.
  sse_text = sse_text.substr(0, event_end_after(sse_text, sse_text.find("first")));
  CannedReply reply = CannedReply::body(200, "text/event-stream", {sse_text});
  reply.hold_open = true;
  reply.keep_alive = wire().keep_alive;
  FakeHttpServer server(reply);
  GenerationStream stream = client(server)->stream(ask({UserMessage::of_text("x")}));
  std::optional<StreamEvent> event;
  while ((event = stream.next()) && !std::holds_alternative<ContentEvent>(*event)) {
  }
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<ContentEvent>(*event).chunk, "first");
  stream.close();
  EXPECT_TRUE(server.wait_until_client_gone(500));
  EXPECT_FALSE(stream.next());
}

TEST_P(Conformance, MalformedStreams) {
  const std::string good = wire().stream_answer({{"a", "b"}, "t", false});
  const size_t first_event_end = wire().event_ends(good).at(0);
  size_t end_before_b = 0;  // the last event boundary before the chunk "b"
  for (size_t end : wire().event_ends(good))
    if (end <= good.find("\"b\"")) end_before_b = end;
  struct Case {
    const char* label;
    std::string sse_text;
    bool fails;
  } cases[] = {
      {"broken JSON in an event", good.substr(0, first_event_end) + wire().broken_event + good.substr(first_event_end), true},
      {"an event of an unknown type", good.substr(0, first_event_end) + wire().unknown_event + good.substr(first_event_end), false},
      // Cut at an event boundary: only protocols with a closing event can tell.
      {"truncated between events", good.substr(0, end_before_b), wire().has_closing_event},
      {"truncated inside an event", good.substr(0, good.find("\"b\"")), true},
  };
  for (const auto& c : cases) {
    FakeHttpServer server(streamed(c.sse_text));
    GenerationStream stream = client(server)->stream(ask({UserMessage::of_text("x")}));
    try {
      const Collected got = drain(stream);
      EXPECT_FALSE(c.fails) << c.label << ": no error";
      if (!c.fails) {
        EXPECT_TRUE(got.completion) << c.label;
      }
    } catch (const LlmError& e) {
      EXPECT_TRUE(c.fails) << c.label << ": " << e.message();
      EXPECT_EQ(e.status_code(), 502) << c.label;
      EXPECT_FALSE(e.message().empty());
    }
  }
}

TEST_P(Conformance, ExtraBodyIsMergedLast) {
  FakeHttpServer server(whole(wire().text_answer("ok", false)));
  GenerateRequest request = ask({UserMessage::of_text("x")});
  request.extra_body = Json{{"provider", {{"order", {"a"}}}}, {"custom_flag", true}};
  client(server)->generate(request);
  expect_fields(server.requests().at(0), {{"/provider", {{"order", {"a"}}}}, {"/custom_flag", true}}, "extra body");
}

std::string wire_name(const ::testing::TestParamInfo<Wire>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryAdapter, Conformance, ::testing::ValuesIn(all_wires()), wire_name);

}  // namespace
}  // namespace qv::llm::test
