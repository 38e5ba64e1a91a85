/*
 * Checks that stream_generate_events hands on a model's stream through next(), and that the
 * provider call ends when the reader leaves or drops the stream. Each test starts a fake server,
 * points the settings at it and only then builds the client, which reads them. The optional
 * callback answers whether the reader has gone.
 */
#include "ai/calls/stream_bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "ai/calls/generate_arguments.hpp"
#include "ai/calls/llm_client_factory.hpp"
#include "core/streams/sse_stream.hpp"
#include "llm/llm_error.hpp"
#include "llm_fake_provider.hpp"

namespace qv::ai::calls {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using test::SettingsScope;

llm::GenerateRequest ask() { return get_generate_kwargs("fake-model", {llm::UserMessage::of_text("hi")}); }

TEST(StreamBridge, PassesEveryEventThroughInOrder) {
  FakeHttpServer server(CannedReply::sse({test::content_chunk("Hel"), test::content_chunk("lo", "stop")}));
  SettingsScope scope;
  test::use_fake_provider(scope, server);
  auto client = make_configured_llm_client();

  std::atomic<int> asked{0};
  // The comma operator counts the call and then returns false, so the reader never seems to have
  // left.
  auto events = stream_generate_events(*client, [&] { return ++asked, false; }, ask());
  std::string text;
  bool completed = false;
  while (auto event = events.next()) {
    if (auto* c = std::get_if<llm::ContentEvent>(&*event)) text += c->chunk;
    // The completion carries the whole answer joined from both chunks, not just the last one.
    if (auto* done = std::get_if<llm::CompletionEvent>(&*event)) completed = std::get<std::string>(done->content) == "Hello";
  }
  EXPECT_EQ(text, "Hello");
  EXPECT_TRUE(completed);
  EXPECT_GT(asked.load(), 0);
  EXPECT_FALSE(events.next());  // stays ended
}

TEST(StreamBridge, ProviderFailureIsRaisedByNext) {
  FakeHttpServer server(CannedReply::json(500, R"({"error":{"message":"model crashed"}})"));
  SettingsScope scope;
  test::use_fake_provider(scope, server);
  auto client = make_configured_llm_client();
  // Outside the try block on purpose of the check: starting the stream must not throw, the failure
  // belongs to the first next().
  auto events = stream_generate_events(*client, nullptr, ask());
  try {
    events.next();
    FAIL() << "no failure raised";
  } catch (const llm::LlmError& e) {
    EXPECT_EQ(e.status_code(), 500);
    EXPECT_EQ(e.message(), "model crashed");
  }
}

TEST(StreamBridge, DepartedClientStopsTheProviderCall) {
  CannedReply reply = CannedReply::sse({test::content_chunk("first")}, false);
  // The connection stays open after one chunk, so the stream cannot end from the server's side.
  reply.hold_open = true;
  FakeHttpServer server(reply);
  SettingsScope scope;
  test::use_fake_provider(scope, server);
  auto client = make_configured_llm_client();

  std::atomic<bool> gone{false};
  auto events = stream_generate_events(*client, [&] { return gone.load(); }, ask());
  auto first = events.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<llm::ContentEvent>(*first).chunk, "first");
  gone = true;
  EXPECT_THROW(events.next(), core::SseCancelled);
  EXPECT_TRUE(server.wait_until_client_gone(5000));
}

TEST(StreamBridge, DepartedClientStopsASilentProvider) {
  FakeHttpServer server(CannedReply::empty(0));  // takes the request and never answers
  SettingsScope scope;
  test::use_fake_provider(scope, server);
  auto client = make_configured_llm_client();
  std::atomic<bool> gone{false};
  auto events = stream_generate_events(*client, [&] { return gone.load(); }, ask());
  // Waits for the request to arrive, so that the cancellation meets a call already in progress.
  ASSERT_TRUE(server.wait_for_requests(1, 5000));
  gone = true;
  // Returns although the provider never sends a byte: closing aborts the transfer.
  EXPECT_THROW(events.next(), core::SseCancelled);
}

TEST(StreamBridge, AbandoningTheStreamClosesTheProviderCall) {
  CannedReply reply = CannedReply::sse({test::content_chunk("first")}, false);
  reply.hold_open = true;
  FakeHttpServer server(reply);
  SettingsScope scope;
  test::use_fake_provider(scope, server);
  auto client = make_configured_llm_client();
  {
    // The inner block destroys events while the client lives on, so the closed connection is due
    // to the stream's own cleanup.
    auto events = stream_generate_events(*client, nullptr, ask());
    ASSERT_TRUE(events.next());
  }
  EXPECT_TRUE(server.wait_until_client_gone(5000));
}

}  // namespace
}  // namespace qv::ai::calls
