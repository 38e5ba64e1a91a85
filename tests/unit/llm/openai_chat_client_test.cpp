/*
 * Runs the chat client against a fake HTTP server and checks both ends: the request the server
 * recorded, and the result, events or LlmError the caller receives. The usual path is to prepare a
 * canned reply, start a server with it, point a client at its URL, then call generate for a whole
 * answer or read a stream with next() until it comes back empty. Further tests close streams
 * early, from the same or another thread, and provoke failures, which a stream reports while it is
 * being read. Where a server is used it is declared before the client and stream, so it outlives
 * them.
 */
#include "llm/openai_chat/openai_chat_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "core/settings/settings.hpp"
#include "fake_http_server.hpp"
#include "llm/llm_error.hpp"

namespace qv::llm::openai_chat {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;

// The ten-second timeout is well above the two or three seconds the closing tests allow, so a
// close that merely waited for the timeout would fail them. Without default_max_tokens the sent
// limit comes from the profile and the model instead of the config.
OpenAiChatClient client_for(const std::string& base_url, std::optional<int> default_max_tokens = std::nullopt) {
  OpenAiChatConfig config;
  config.base_url = base_url;
  config.api_key = "sk-secret";
  config.timeout = std::chrono::seconds(10);
  config.generation.max_output_tokens = default_max_tokens;
  return OpenAiChatClient(config);
}

// Sets no limit of its own, so the max_tokens seen in a sent body comes from the client's side.
GenerateRequest ask(const std::string& text) {
  GenerateRequest request;
  request.model = "test-model";
  request.messages = {UserMessage::of_text(text)};
  return request;
}

// Wraps a delta as one streamed chunk with a single choice. The finish reason defaults to JSON
// null, meaning the answer goes on; a string such as "stop" marks its end.
Json delta_chunk(Json delta, Json finish_reason = nullptr) {
  return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish_reason)}}})}};
}

// An error raised by next() passes straight through and the events gathered so far are lost, so a
// test that checks events before a failure has to call next() itself.
std::vector<StreamEvent> drain(GenerationStream& stream) {
  std::vector<StreamEvent> events;
  while (auto event = stream.next()) events.push_back(std::move(*event));
  return events;
}

TEST(OpenAiChatClient, BlockingCallSendsKeyInHeaderAndReadsTheAnswer) {
  FakeHttpServer server(CannedReply::json(200, R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant",)"
                                               R"("content":"Hi there","tool_calls":[{"id":"c1","type":"function",)"
                                               R"("function":{"name":"lookup","arguments":"{\"k\":1}"}}]},"finish_reason":"tool_calls"}],)"
                                               R"("usage":{"prompt_tokens":5,"completion_tokens":2,"total_tokens":7}})"));
  // The base URL ends in a slash here, yet the expected request line has a single slash before
  // "chat", so the client must not simply append its path.
  auto client = client_for(server.url("/v1") + "/", 321);
  GenerationResult result = client.generate(ask("Hello"));

  ASSERT_EQ(server.requests().size(), 1u);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.request_line(), "POST /v1/chat/completions HTTP/1.1");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-secret");
  EXPECT_EQ(sent.request_line().find("sk-secret"), std::string::npos);
  EXPECT_EQ(sent.header("content-type"), "application/json");
  // Compared as raw text, so the order of the keys counts as well as their values. The configured
  // 321 appears as max_tokens, and a blocking call sends no "stream" field.
  EXPECT_EQ(sent.body, R"({"model":"test-model","messages":[{"role":"user","content":"Hello"}],"max_tokens":321})");

  EXPECT_EQ(std::get<std::string>(result.content), "Hi there");
  ASSERT_EQ(result.tool_calls.size(), 1u);
  // The arguments travel as a JSON string inside the JSON reply. They come out unescaped once and
  // stay text; they are not parsed into an object.
  EXPECT_EQ(result.tool_calls[0], (ToolCall{"c1", "lookup", R"({"k":1})"}));
  EXPECT_EQ(result.usage["total_tokens"], 7);
  EXPECT_EQ(result.finish_reason, "tool_calls");
  ASSERT_TRUE(result.messages);
  // The result carries the whole conversation: the one user message that was sent, then the answer
  // with its text and tool call together.
  ASSERT_EQ(result.messages->size(), 2u);
  EXPECT_EQ(std::get<AssistantMessage>(result.messages->back()),
            (AssistantMessage{std::vector<std::string>{"Hi there"}, result.tool_calls}));
}

TEST(OpenAiChatClient, NoKeyMeansNoAuthorizationHeader) {
  // A sparse reply with no id, role, usage or finish reason, and null content, must still be
  // accepted.
  FakeHttpServer server(CannedReply::json(200, R"({"choices":[{"message":{"content":null}}]})"));
  OpenAiChatConfig config;
  config.base_url = server.url("/v1");
  OpenAiChatClient client(config);
  GenerationResult result = client.generate(ask("x"));
  EXPECT_EQ(server.requests().at(0).header("authorization"), "");
  // Null content becomes monostate in the result and unset texts in the message, which keeps "no
  // text" distinct from an empty string.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(result.content));
  EXPECT_FALSE(std::get<AssistantMessage>(result.messages->back()).texts);
}

TEST(OpenAiChatClient, StreamGivesThinkingContentThenCompletion) {
  // Chunks and events do not match one to one. The third chunk holds reasoning and content and
  // gives two events, thinking first; the fourth has empty content and gives none, though its
  // finish reason is kept; the fifth has no choices and brings the usage. Thinking is read from
  // "reasoning_content" as well as "reasoning".
  CannedReply reply = CannedReply::sse({
      delta_chunk(Json{{"role", "assistant"}, {"reasoning_content", "Let me think"}}),
      delta_chunk(Json{{"content", "Hel"}}),
      delta_chunk(Json{{"reasoning", " more"}, {"content", "lo"}}),
      delta_chunk(Json{{"content", ""}}, "length"),
      Json{{"choices", Json::array()}, {"usage", Json{{"prompt_tokens", 3}, {"completion_tokens", 4}}}},
  });
  reply.pause_ms = 5;
  FakeHttpServer server(reply);
  auto client = client_for(server.url("/v1"));
  GenerationStream stream = client.stream(ask("Hi"));
  auto events = drain(stream);

  std::vector<std::string> types;
  std::string joined;
  for (const auto& event : events) {
    types.emplace_back(event_type(event));
    if (const auto* c = std::get_if<ContentEvent>(&event)) joined += c->chunk;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"thinking", "content", "thinking", "content", "completion"}));
  EXPECT_EQ(std::get<ThinkingEvent>(events[2]).chunk, " more");
  const auto& done = std::get<CompletionEvent>(events.back());
  // The completion repeats the full text, "Hel" + "lo", so a caller that ignores the content
  // events still gets the whole answer.
  EXPECT_EQ(std::get<std::string>(done.content), joined);
  EXPECT_EQ(joined, "Hello");
  EXPECT_EQ(done.finish_reason, "length");
  // The usage arrives after the chunk with the finish reason, so completing as soon as that reason
  // is seen would lose it.
  EXPECT_EQ(done.usage["completion_tokens"], 4);
  EXPECT_GT(done.duration_seconds, 0);

  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.header("accept"), "text/event-stream");
  // No limit configured: the balanced profile's budget within the model's (fallback) limit.
  EXPECT_EQ(sent.body, R"({"model":"test-model","messages":[{"role":"user","content":"Hi"}],"max_tokens":16384,)"
                       R"("stream":true,"stream_options":{"include_usage":true}})");
}

TEST(OpenAiChatClient, StreamedToolCallFragmentsAreJoinedByIndex) {
  // Builds a chunk with one fragment of the tool call at the given index. The fields are taken by
  // value because the index is added to them.
  auto call = [](int index, Json fields) {
    fields["index"] = index;
    return delta_chunk(Json{{"tool_calls", Json::array({fields})}});
  };
  // The fragments of two calls are interleaved. Index 0 collects "", {"x": and 1}, while index 1
  // collects {"y" and :2}, giving {"x":1} and {"y":2}; joining them in order of arrival would mix
  // the two. Id and name come with the first fragment and must survive later ones that lack them.
  FakeHttpServer server(CannedReply::sse({
      call(0, Json{{"id", "a"}, {"type", "function"}, {"function", Json{{"name", "first"}, {"arguments", ""}}}}),
      call(1, Json{{"id", "b"}, {"type", "function"}, {"function", Json{{"name", "second"}, {"arguments", "{\"y\""}}}}),
      call(0, Json{{"function", Json{{"arguments", "{\"x\":"}}}}),
      call(1, Json{{"function", Json{{"arguments", ":2}"}}}}),
      call(0, Json{{"function", Json{{"arguments", "1}"}}}}),
      delta_chunk(Json::object(), "tool_calls"),
  }));
  auto client = client_for(server.url("/v1"));
  GenerationStream stream = client.stream(ask("go"));
  auto events = drain(stream);
  // Fragments raise no events of their own, so a reader sees the tool calls once, complete, in the
  // completion event.
  ASSERT_EQ(events.size(), 1u);
  const auto& done = std::get<CompletionEvent>(events[0]);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(done.content));
  EXPECT_EQ(done.tool_calls, (std::vector<ToolCall>{{"a", "first", R"({"x":1})"}, {"b", "second", R"({"y":2})"}}));
  EXPECT_EQ(done.finish_reason, "tool_calls");
}

TEST(OpenAiChatClient, StreamThatEndsWithoutDoneStillCompletes) {
  // Without the final "[DONE]" marker, the end of the response body has to count as the end of the
  // stream.
  FakeHttpServer server(CannedReply::sse({delta_chunk(Json{{"content", "ok"}}, "stop")}, false));
  auto client = client_for(server.url("/v1"));
  GenerationStream stream = client.stream(ask("x"));
  auto events = drain(stream);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<std::string>(std::get<CompletionEvent>(events[1]).content), "ok");
}

TEST(OpenAiChatClient, ClosingTheStreamAbortsTheTransfer) {
  CannedReply reply = CannedReply::sse({delta_chunk(Json{{"content", "first"}})}, false);
  // The server keeps the connection open after the first event, so the transfer ends here because
  // the client ends it.
  reply.hold_open = true;
  FakeHttpServer server(reply);
  auto client = client_for(server.url("/v1"));
  GenerationStream stream = client.stream(ask("x"));
  auto first = stream.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<ContentEvent>(*first).chunk, "first");
  const auto before = std::chrono::steady_clock::now();
  stream.close();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  // A quick return from close() is not enough: the server must also see the connection go, or the
  // provider could keep working on an unwanted answer.
  EXPECT_TRUE(server.wait_until_client_gone(3000));
  EXPECT_FALSE(stream.next());
}

TEST(OpenAiChatClient, DroppingTheStreamAlsoAbortsTheTransfer) {
  CannedReply reply = CannedReply::sse({delta_chunk(Json{{"content", "first"}})}, false);
  reply.hold_open = true;
  FakeHttpServer server(reply);
  auto client = client_for(server.url("/v1"));
  // Taken before the inner block, so the measured time includes the stream's destructor, which has
  // to stop the transfer without a call to close(). The client is still alive at that point.
  const auto before = std::chrono::steady_clock::now();
  {
    GenerationStream stream = client.stream(ask("x"));
    ASSERT_TRUE(stream.next());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_TRUE(server.wait_until_client_gone(3000));
}

// A reader waiting in next() for a provider that only keeps the stream alive, closed from
// another thread (as a client that went away closes it): next() ends without an error and the
// connection is dropped.
TEST(OpenAiChatClient, ClosingFromAnotherThreadEndsAWaitingReader) {
  CannedReply reply = CannedReply::sse({delta_chunk(Json{{"content", "first"}})}, false);
  reply.hold_open = true;
  FakeHttpServer server(reply);
  auto client = client_for(server.url("/v1"));
  GenerationStream stream = client.stream(ask("x"));
  ASSERT_TRUE(stream.next());
  // The delay gives the main thread time to be waiting in next() when the close comes. Should the
  // close land first, the checks below still hold.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stream.close();
  });
  std::optional<StreamEvent> after_close;
  EXPECT_NO_THROW(after_close = stream.next());
  // Must be reached before the function returns, since destroying a joinable std::thread
  // terminates the program. The check above is an EXPECT, which does not return early, for the
  // same reason.
  closer.join();
  EXPECT_FALSE(after_close);
  EXPECT_TRUE(server.wait_until_client_gone(500));
}

TEST(OpenAiChatClient, ClosingStopsAProviderThatNeverAnswers) {
  FakeHttpServer server(CannedReply::empty(0));  // takes the request, then stays silent
  auto client = client_for(server.url("/v1"));
  GenerationStream stream = client.stream(ask("x"));
  // Waits until the request has arrived, so that the close hits a transfer in progress and not one
  // that has yet to start.
  ASSERT_TRUE(server.wait_for_requests(1, 5000));
  const auto before = std::chrono::steady_clock::now();
  stream.close();
  // No byte ever arrives, so only the transfer's own polling can notice the close.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  EXPECT_FALSE(stream.next());
}

struct ErrorCase {
  const char* label;
  CannedReply reply;
  int status;
  std::string message;
};

// The message can sit in error.message, in error itself, in detail or in plain text, which is
// trimmed: "  upstream exploded \n" becomes "upstream exploded". An empty body falls back to the
// status, as "HTTP 500".
std::vector<ErrorCase> error_cases() {
  return {
      {"401 with error object", CannedReply::json(401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})"), 401,
       "Incorrect API key provided"},
      {"429 with error text", CannedReply::json(429, R"({"error":"Rate limit reached"})"), 429, "Rate limit reached"},
      {"500 plain text", CannedReply::body(500, "text/plain", {"  upstream exploded \n"}), 500, "upstream exploded"},
      {"500 empty body", CannedReply::body(500, "text/plain"), 500, "HTTP 500"},
      {"422 detail", CannedReply::json(422, R"({"detail":"bad model"})"), 422, "bad model"},
  };
}

TEST(OpenAiChatClient, ProviderErrorsKeepStatusAndMessage) {
  for (auto& c : error_cases()) {
    FakeHttpServer server(c.reply);
    auto client = client_for(server.url("/v1"));
    try {
      client.generate(ask("x"));
      ADD_FAILURE() << c.label << ": generate did not fail";
    } catch (const LlmError& e) {
      EXPECT_EQ(e.status_code(), c.status) << c.label;
      EXPECT_EQ(e.message(), c.message) << c.label;
    }
    // Opened outside the try block: a provider error must not escape from stream() itself but come
    // out while the events are read.
    GenerationStream stream = client.stream(ask("x"));
    try {
      drain(stream);
      ADD_FAILURE() << c.label << ": stream did not fail";
    } catch (const LlmError& e) {
      EXPECT_EQ(e.status_code(), c.status) << c.label;
      EXPECT_EQ(e.message(), c.message) << c.label;
    }
  }
}

TEST(OpenAiChatClient, UnreadableAnswersAre502) {
  FakeHttpServer blocking(CannedReply::json(200, "{not json"));
  // The inner try checks the status and then rethrows, because EXPECT_THROW has to see the
  // exception to check its type.
  EXPECT_THROW(
      try { client_for(blocking.url("/v1")).generate(ask("x")); } catch (const LlmError& e) {
        EXPECT_EQ(e.status_code(), 502);
        throw;
      },
      LlmError);

  CannedReply broken_stream = CannedReply::sse({delta_chunk(Json{{"content", "a"}})}, false);
  // Appended after a valid chunk, so the stream breaks midway and the 502 has to follow the event
  // already parsed.
  broken_stream.pieces.push_back("data: {oops\n\n");
  FakeHttpServer streaming(broken_stream);
  auto client = client_for(streaming.url("/v1"));
  GenerationStream stream = client.stream(ask("x"));
  auto first = stream.next();  // what came before the broken chunk is still delivered
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<ContentEvent>(*first).chunk, "a");
  try {
    stream.next();
    FAIL() << "no error";
  } catch (const LlmError& e) {
    EXPECT_EQ(e.status_code(), 502);
  }
}

TEST(OpenAiChatClient, ErrorObjectInsideAStreamIsRaised) {
  // The error arrives as an event within the stream, so the status comes from the "code" in its
  // object.
  FakeHttpServer server(CannedReply::sse({Json{{"error", Json{{"message", "overloaded"}, {"code", 503}}}}}));
  auto client = client_for(server.url("/v1"));
  GenerationStream stream = client.stream(ask("x"));
  try {
    drain(stream);
    FAIL() << "no error";
  } catch (const LlmError& e) {
    EXPECT_EQ(e.status_code(), 503);
    EXPECT_EQ(e.message(), "overloaded");
  }
}

TEST(OpenAiChatClient, SilentProviderTimesOutAs504) {
  CannedReply silent = CannedReply::body(200, "application/json");  // headers, then only keep-alive bytes
  silent.hold_open = true;
  FakeHttpServer server(silent);
  OpenAiChatConfig config;
  config.base_url = server.url("/v1");
  // Keep-alive bytes go on arriving, so a timeout that restarted with each byte would never end
  // the call. The limit has to work for the blocking and the streamed call alike.
  config.timeout = std::chrono::milliseconds(300);
  OpenAiChatClient client(config);
  for (bool streamed : {false, true}) {
    try {
      if (streamed) {
        GenerationStream stream = client.stream(ask("x"));
        drain(stream);
      } else {
        client.generate(ask("x"));
      }
      ADD_FAILURE() << "no error";
    } catch (const LlmError& e) {
      EXPECT_EQ(e.status_code(), 504) << streamed;
    }
  }
}

TEST(OpenAiChatClient, EmptyBaseUrlMeansOpenAiWithTheTestOverride) {
  FakeHttpServer server(CannedReply::json(200, R"({"choices":[{"message":{"content":"from default"}}]})"));
  core::settings::set("QUORVALEN_TEST_OPENAI_BASE_URL", server.url("/v1"));
  OpenAiChatClient client(OpenAiChatConfig{});
  // The override is gone before the first request, yet generate still reaches the fake server: the
  // base URL is settled when the client is built. Unsetting it here also keeps it from leaking
  // into other tests if a later check fails.
  core::settings::unset("QUORVALEN_TEST_OPENAI_BASE_URL");
  EXPECT_EQ(std::get<std::string>(client.generate(ask("x")).content), "from default");
  EXPECT_EQ(default_openai_base_url(), "https://api.openai.com/v1");
}

// A port that was free a moment ago: nothing listens there.
int unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0, which asks the system to pick a free one at bind; getsockname then
  // reads back which it chose.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // getsockname takes the buffer size from len, so it has to be set before the call.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The address holds the port in network byte order, while the URL needs it as an ordinary
  // number.
  return ntohs(addr.sin_port);
}

TEST(OpenAiChatClient, ConnectionRefusedIs502WithoutTheKey) {
  auto client = client_for("http://127.0.0.1:" + std::to_string(unused_port()) + "/v1");
  for (bool streamed : {false, true}) {
    try {
      if (streamed) {
        GenerationStream stream = client.stream(ask("x"));
        drain(stream);
      } else {
        client.generate(ask("x"));
      }
      ADD_FAILURE() << "no error";
    } catch (const LlmError& e) {
      // No HTTP status exists when the connection is refused, so the client supplies 502 itself,
      // for both kinds of call.
      EXPECT_EQ(e.status_code(), 502) << streamed;
      EXPECT_NE(e.message().find("Could not reach the model provider"), std::string::npos);
      // Error messages may be shown or logged, so the key must not appear in them.
      EXPECT_EQ(e.message().find("sk-secret"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qv::llm::openai_chat
