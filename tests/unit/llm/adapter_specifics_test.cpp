// What only some protocols have: tool calls that stream in fragments, Anthropic's forced JSON
// tool and thinking rules, Azure's two address forms, Gemini's model ids in the address, and
// answers too large to keep.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_http_server.hpp"
#include "json/writers.hpp"
#include "llm/anthropic/anthropic_client.hpp"
#include "llm/gemini/gemini_client.hpp"
#include "llm/llm_error.hpp"
#include "llm/openai_responses/openai_responses_client.hpp"
#include "llm/provider_transport.hpp"

namespace qv::llm {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;

// Builds one server-sent event whose name is copied from the "type" field of its data, so the two
// cannot disagree. The blank line at the end is what closes the event; without it a reader would
// go on collecting lines.
std::string typed(const Json& data) { return "event: " + data.value("type", "") + "\ndata: " + json::dumps_compact(data, false) + "\n\n"; }

CannedReply split_stream(std::string text) {
  CannedReply reply = CannedReply::body(200, "text/event-stream", {std::move(text)});
  reply.split_max = 5;
  return reply;
}

// Reads the stream to its end and keeps the last completion seen, so errors raised by next() reach
// the test as they are. A stream that ends with no completion throws here, which keeps the callers
// from comparing against an empty result.
CompletionEvent last_event(GenerationStream stream) {
  std::optional<CompletionEvent> done;
  while (auto event = stream.next())
    if (auto* c = std::get_if<CompletionEvent>(&*event)) done = *c;
  if (!done) throw std::runtime_error("no completion");
  return *done;
}

GenerateRequest ask(const std::string& model) {
  GenerateRequest request;
  request.model = model;
  request.messages = {UserMessage::of_text("go")};
  return request;
}

// The generation argument sets defaults on the client rather than on a request; the thinking test
// uses it to switch reasoning on for calls that do not mention it.
std::unique_ptr<LlmClient> anthropic_at(const FakeHttpServer& server, GenerationDefaults generation = {}) {
  anthropic::AnthropicConfig config;
  config.api_key = "k";
  config.base_url = server.url("");
  config.generation = generation;
  return std::make_unique<anthropic::AnthropicClient>(config);
}

// Both protocols must give the same list: calls in the order they were opened, with arguments
// compared as exact text. The second call has no argument fragments in either stream, yet must
// come out as "{}" and not as an empty string.
TEST(StreamedToolCalls, FragmentsAreJoinedPerCallInEveryProtocol) {
  const std::vector<ToolCall> expected{{"call_a", "first", R"({"x":1})"}, {"call_b", "second", "{}"}};

  std::string responses = typed(Json{{"type", "response.created"}, {"response", Json::object()}});
  responses += typed(Json{{"type", "response.output_item.added"}, {"output_index", 0},
                          {"item", {{"type", "function_call"}, {"id", "fc_a"}, {"call_id", "call_a"}, {"name", "first"}, {"arguments", ""}}}});
  responses += typed(Json{{"type", "response.function_call_arguments.delta"}, {"output_index", 0}, {"delta", "{\"x\""}});
  // The second call opens while the first is still incomplete. The next fragment belongs to
  // output_index 0 again, so fragments must be filed by index and not added to the newest call:
  // {"x" and :1} join to {"x":1}.
  responses += typed(Json{{"type", "response.output_item.added"}, {"output_index", 1},
                          {"item", {{"type", "function_call"}, {"id", "fc_b"}, {"call_id", "call_b"}, {"name", "second"}, {"arguments", ""}}}});
  responses += typed(Json{{"type", "response.function_call_arguments.delta"}, {"output_index", 0}, {"delta", ":1}"}});
  // Call 1 gets its arguments whole from the done event with no delta before it, while call 0 gets
  // deltas and no done event. Both ways must fill in the arguments.
  responses += typed(Json{{"type", "response.function_call_arguments.done"}, {"output_index", 1}, {"arguments", "{}"}});
  // The status is plain "completed", so the "tool_calls" finish reason expected below has to come
  // from the calls that were collected.
  responses += typed(Json{{"type", "response.completed"}, {"response", {{"status", "completed"}, {"usage", {{"input_tokens", 1}}}}}});

  std::string messages = typed(Json{{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 3}}}}}});
  messages += typed(Json{{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "tool_use"}, {"id", "call_a"}, {"name", "first"}, {"input", Json::object()}}}});
  messages += typed(Json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "{\"x\""}}}});
  messages += typed(Json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "input_json_delta"}, {"partial_json", ":1}"}}}});
  messages += typed(Json{{"type", "content_block_stop"}, {"index", 0}});
  // This block opens with an empty input object and closes without a single input_json_delta,
  // which is how a call without arguments looks here.
  messages += typed(Json{{"type", "content_block_start"}, {"index", 1}, {"content_block", {{"type", "tool_use"}, {"id", "call_b"}, {"name", "second"}, {"input", Json::object()}}}});
  messages += typed(Json{{"type", "content_block_stop"}, {"index", 1}});
  // Usage arrives in two parts: input_tokens 3 in message_start and output_tokens 4 here. The
  // completion must hold both, so the later part is merged into the earlier one and does not
  // replace it.
  messages += typed(Json{{"type", "message_delta"}, {"delta", {{"stop_reason", "tool_use"}}}, {"usage", {{"output_tokens", 4}}}});
  messages += typed(Json{{"type", "message_stop"}});

  {
    FakeHttpServer server(split_stream(responses));
    auto config = openai_responses::openai_responses_config("k");
    config.url = server.url("/v1/responses");
    openai_responses::OpenAiResponsesClient client(config);
    const auto done = last_event(client.stream(ask("gpt-4.1")));
    EXPECT_EQ(done.tool_calls, expected);
    EXPECT_EQ(done.finish_reason, "tool_calls");
  }
  {
    FakeHttpServer server(split_stream(messages));
    // The client is a temporary that lives until the end of this statement. last_event drains the
    // stream inside the same statement, so the client is still there while events are read.
    const auto done = last_event(anthropic_at(server)->stream(ask("claude-sonnet-4-5")));
    EXPECT_EQ(done.tool_calls, expected);
    EXPECT_EQ(done.finish_reason, "tool_calls");
    EXPECT_EQ(done.usage, (Json{{"input_tokens", 3}, {"output_tokens", 4}}));
  }
}

// A JSON answer travels as the input of a tool call. The caller asked for content, not for a tool,
// so the input must be turned back into text, the call list must stay empty and "tool_use" must be
// reported as "stop".
TEST(AnthropicJsonAnswer, StreamedToolInputIsTheContent) {
  std::string sse = typed(Json{{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 3}}}}}});
  sse += typed(Json{{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "tool_use"}, {"id", "t"}, {"name", "slide"}, {"input", Json::object()}}}});
  // The cuts fall inside the key and inside the value, so no piece is valid JSON alone; only the
  // joined text {"title": "Solar"} can be parsed.
  for (const char* part : {"{\"tit", "le\": \"Sol", "ar\"}"})
    sse += typed(Json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "input_json_delta"}, {"partial_json", part}}}});
  sse += typed(Json{{"type", "message_delta"}, {"delta", {{"stop_reason", "tool_use"}}}});
  sse += typed(Json{{"type", "message_stop"}});
  FakeHttpServer server(split_stream(sse));
  GenerateRequest request = ask("claude-sonnet-4-5");
  // The format carries the same name as the tool_use block in the stream above, "slide".
  request.response_format = JsonSchemaFormat{"slide", Json{{"type", "object"}}, false};
  const auto done = last_event(anthropic_at(server)->stream(request));
  EXPECT_EQ(Json::parse(content_text(done.content)), (Json{{"title", "Solar"}}));
  EXPECT_TRUE(done.tool_calls.empty());
  EXPECT_EQ(done.finish_reason, "stop");
}

// Reasoning is switched on in the client defaults for each case, so what decides whether
// "thinking" is sent is the request itself: its token limit, its answer format and its message
// history.
TEST(AnthropicThinking, NeverWhereTheProtocolRefusesIt) {
  const std::string answer = R"({"type":"message","content":[{"type":"text","text":"ok"}],"stop_reason":"end_turn"})";
  GenerationDefaults thinking;
  thinking.reasoning = Reasoning{true, ReasoningEffort::high, std::nullopt};
  // The budget must stay below the token limit, hence 4000 gives 3999 and an unset limit gives
  // 16383. With a limit of 1024 at most 1023 would be left, under the 1024 tokens Anthropic asks
  // for as a minimum, so thinking is dropped.
  struct Case {
    const char* label;
    GenerateRequest request;
    std::optional<int> max_tokens;
    bool thinks;
    int budget;
  };
  // A schema answer forces the use of a tool, and Anthropic does not accept thinking together with
  // a forced tool.
  GenerateRequest json_answer = ask("claude-sonnet-4-5");
  json_answer.response_format = JsonSchemaFormat{"x", Json{{"type", "object"}}, false};
  // The history ends with a tool result, and the assistant turn before it has no thinking block to
  // send back. Anthropic expects one there when thinking is on, so it has to be off for this call.
  GenerateRequest tool_loop = ask("claude-sonnet-4-5");
  tool_loop.messages.push_back(AssistantMessage{std::nullopt, {ToolCall{"t1", "f", "not json"}}});
  tool_loop.messages.push_back(ToolResponseMessage{"t1", {TextPart{"r"}}});
  const Case cases[] = {
      {"plain call", ask("claude-sonnet-4-5"), std::nullopt, true, 16384 - 1},
      {"budget held below a small limit", ask("claude-sonnet-4-5"), 4000, true, 3999},
      {"limit too small for thinking", ask("claude-sonnet-4-5"), 1024, false, 0},
      {"forced JSON tool", json_answer, std::nullopt, false, 0},
      {"inside a tool loop", tool_loop, std::nullopt, false, 0},
  };
  for (const auto& c : cases) {
    // A new server for each case makes requests().at(0) the request of this case.
    FakeHttpServer server(CannedReply::json(200, answer));
    GenerateRequest request = c.request;
    request.max_tokens = c.max_tokens;
    anthropic_at(server, thinking)->generate(request);
    const Json body = Json::parse(server.requests().at(0).body);
    EXPECT_EQ(body.contains("thinking"), c.thinks) << c.label;
    if (c.thinks) {
      EXPECT_EQ(body["thinking"]["budget_tokens"], c.budget) << c.label;
    }
    // Message 0 is the user's "go" and message 1 the assistant turn. That turn has no text, so its
    // first content block is the tool call.
    if (std::string(c.label) == "inside a tool loop") {  // arguments that are not an object go back as {}
      EXPECT_EQ(body["messages"][1]["content"][0]["input"], Json::object());
    }
  }
}

TEST(AzureAddress, EndpointOrBaseUrlWithTheApiVersion) {
  // The endpoint ends in a slash, yet the result has just one before "openai". Without a
  // deployment name the model stays unset.
  const auto from_endpoint = openai_responses::azure_responses_config("k", "2025-04-01-preview", "https://res.openai.azure.com/", std::nullopt, std::nullopt);
  EXPECT_EQ(from_endpoint.url, "https://res.openai.azure.com/openai/responses?api-version=2025-04-01-preview");
  EXPECT_FALSE(from_endpoint.model);
  // With both addresses given the base URL wins and a.test leaves no trace. The version is
  // percent-encoded, so the & in "v 1&x" becomes %26 and cannot begin a second query parameter.
  const auto both = openai_responses::azure_responses_config("k", "v 1&x", "https://a.test", "https://b.test/openai/v1/", "dep");
  EXPECT_EQ(both.url, "https://b.test/openai/v1/responses?api-version=v%201%26x");
  EXPECT_EQ(both.model, "dep");
  // The whole header list is compared: the key goes out as "api-key", with no Authorization header
  // beside it.
  EXPECT_EQ(both.headers, (std::vector<std::pair<std::string, std::string>>{{"api-key", "k"}}));
}

TEST(GeminiAddress, ModelIdsThatCouldChangeThePathAreRefused) {
  FakeHttpServer server(CannedReply::json(200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]},"finishReason":"STOP"}]})"));
  auto config = gemini::google_config("k");
  config.models_url = server.url("/v1beta/models");
  gemini::GeminiClient client(config);
  // The model id becomes part of the path. These would climb out of the models folder, pick
  // another method and push the real one into the query, add a path segment, or name no model.
  for (const char* model : {"../../v1/files", "gemini-2.5-flash:countTokens?x=", "a/b", ""}) {
    EXPECT_THROW(client.generate(ask(model)), LlmError) << model;
  }
  // A "models/" prefix is accepted and must not be doubled, as models_url already ends in that
  // segment.
  EXPECT_EQ(content_text(client.generate(ask("models/gemini-2.5-flash-lite")).content), "ok");
  // One request for five calls shows that the four bad ids were refused before anything was sent.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].request_line(), "POST /v1beta/models/gemini-2.5-flash-lite:generateContent HTTP/1.1");
  // The project id is checked when the configuration is built, so no client or server is needed to
  // see the error.
  EXPECT_THROW(gemini::vertex_project_config("proj/../x", std::nullopt, std::nullopt, [] { return std::string(); }), LlmError);
}

TEST(ProviderTransport, AnswersBeyondTheLimitAreRefused) {
  const std::string big(20000, 'x');
  // The body holds 20000 characters plus its JSON wrapping, about twice the limit of 10000 passed
  // below.
  FakeHttpServer blocking(CannedReply::json(200, "{\"text\":\"" + big + "\"}"));
  core::net::HttpRequest http;
  http.method = "POST";
  http.url = blocking.url("/");
  try {
    call_provider(http, 10000);
    FAIL() << "no error";
  } catch (const LlmError& e) {
    // The fault lies with the provider's answer and not with the caller's request, hence 502
    // although the server replied 200.
    EXPECT_EQ(e.status_code(), 502);
    EXPECT_NE(e.message().find("larger than"), std::string::npos);
  }

  FakeHttpServer streaming(CannedReply::body(200, "text/event-stream", {"data: " + big + "\n\n"}));
  http.url = streaming.url("/");
  // The call runs inside the stream's producer, so its error is expected from next() and not from
  // start(). The lambda refers to http, which is declared before the stream and therefore outlives
  // it.
  GenerationStream stream = GenerationStream::start([&](EventSink& sink) {
    stream_provider(http, sink, [](std::string_view) { return true; }, 10000);
  });
  EXPECT_THROW(stream.next(), LlmError);
}

}  // namespace
}  // namespace qv::llm
