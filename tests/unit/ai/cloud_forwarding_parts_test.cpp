// Pieces of the cloud forwarding hook that decide on their own: the path check before a cloud
// URL is built, the route sets, the header filters and the completion scan of event streams.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/cloud_proxy/cloud_path_guard.hpp"
#include "ai/cloud_proxy/cloud_route_sets.hpp"
#include "ai/cloud_proxy/completion_scanner.hpp"
#include "web/headers.hpp"

namespace qv::ai::cloud_proxy {
namespace {

// A refused path gives a false result, and an accepted one comes back decoded.
TEST(CloudPathGuard, RefusesPathsThatCouldMeanAnotherEndpoint) {
  // Dot segments are refused plain, escaped and half escaped (.%2E), since each could climb out of
  // the chat routes. An escaped slash or backslash is refused because decoding would add a
  // separator. %252e%252e decodes once to %2e%2e, which a second decoder further on would read as
  // two dots.
  for (const char* raw : {"/api/v1/ppt/chat/../../admin", "/api/v1/ppt/chat/%2e%2e/x", "/api/v1/ppt/chat/.%2E/x",
                          "/api/v1/ppt/chat/a%2Fb", "/api/v1/ppt/chat/a%2fb", "/api/v1/ppt/chat/a%5Cb",
                          "/api/v1/ppt/chat/a\\b", "/api/v1/ppt/chat/./x", "/api/v1/ppt/chat/%252e%252e/x",
                          "/api/v1/ppt/chat/a%00b", "/api/v1/ppt/template/.."})
    EXPECT_FALSE(checked_forward_path(raw)) << raw;
  EXPECT_EQ(checked_forward_path("/api/v1/ppt/template/all"), "/api/v1/ppt/template/all");
  // The accepted path holds a real space, so it has to pass through encode_forward_path before it
  // joins a URL. Left bare, a ? or # in a name would start a query or a fragment there.
  EXPECT_EQ(checked_forward_path("/api/v1/ppt/outlines/a%20b"), "/api/v1/ppt/outlines/a b");
  EXPECT_EQ(encode_forward_path("/api/v1/ppt/outlines/a b?#"), "/api/v1/ppt/outlines/a%20b%3F%23");
}

TEST(CloudRouteSets, CandidatesAndAnswerKinds) {
  for (const char* path : {"/api/v1/ppt/files/upload", "/api/v1/ppt/presentation/create", "/api/v1/ppt/slide/edit",
                           "/api/v2/ppt/presentation/update", "/api/v1/async-tasks/status/x",
                           "/api/v1/ppt/community/presentations", "/app_data/images/users/u/a.png"})
    EXPECT_TRUE(should_proxy_quorvalen_cloud(path)) << path;
  // These sit close to forwarded routes: slide/edit goes to the cloud while slide/edit-html stays
  // here, so a plain prefix match on the first would take in the second.
  for (const char* path : {"/api/v1/ppt/presentation/generate", "/api/v1/ppt/presentation/all",
                           "/api/v1/ppt/slide/edit-html", "/app_data/fonts/a.woff2", "/api/v1/admin/users"})
    EXPECT_FALSE(should_proxy_quorvalen_cloud(path)) << path;
  // An event stream has to be passed on as it arrives, so the two stream paths must not count as
  // buffered although one of them lies under chat, like history.
  EXPECT_TRUE(is_buffered_answer_path("/api/v1/ppt/chat/history"));
  EXPECT_FALSE(is_buffered_answer_path("/api/v1/ppt/chat/message/stream"));
  EXPECT_FALSE(is_buffered_answer_path("/api/v1/ppt/presentation/stream/x"));
}

TEST(CloudHeaderFilters, DropCredentialsAndHopByHopFields) {
  web::Headers in;
  for (const char* name : {"Host", "Cookie", "Authorization", "Content-Length", "Connection", "TE", "Accept-Encoding"})
    in.add(name, "x");
  in.add("Content-Type", "application/json");
  in.add("X-Trace", "1");
  EXPECT_EQ(forwarded_request_headers(in), (HeaderList{{"Content-Type", "application/json"}, {"X-Trace", "1"}}));
  // Length, transfer coding and content coding describe the body as the upstream connection
  // carried it, so they are not repeated on the answer sent on.
  EXPECT_EQ(forwarded_answer_headers({{"set-cookie", "a"}, {"transfer-encoding", "chunked"}, {"content-length", "3"},
                                      {"content-encoding", "gzip"}, {"content-type", "text/event-stream"}}),
            (HeaderList{{"content-type", "text/event-stream"}}));
}

TEST(CompletionScanner, FindsCompletionFramesSplitAcrossChunks) {
  CompletionScanner scanner;
  // The first frame is whole but only a chunk, and the second stops in the middle of its JSON, so
  // nothing is reported yet.
  EXPECT_TRUE(scanner.feed("event: response\ndata: {\"type\": \"chunk\"}\n\nevent: response\r\ndata: {\"type\": ").empty());
  EXPECT_TRUE(scanner.feed("\"complete\", \"presentation\": {\"id\": 1}}\r\n").empty());
  // The previous piece ended its data line with CRLF. The first newline here makes the blank line
  // that closes that frame, the second is a spare blank line, and then a whole new frame follows,
  // which makes two events from one call.
  const auto events = scanner.feed("\n\ndata: {\"type\": \"complete\"}\n\n");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["presentation"]["id"], 1);
  EXPECT_FALSE(events[1].contains("presentation"));
  // A data line that does not parse is passed over without an exception, so it cannot break the
  // stream being relayed.
  EXPECT_TRUE(scanner.feed("data: not json\n\n").empty());
}

TEST(CompletionScanner, AnUnfinishedFrameBeyondTheLimitFails) {
  CompletionScanner scanner(1024);
  EXPECT_TRUE(scanner.feed(std::string(1000, 'x')).empty());
  // 1000 bytes fit under the limit of 1024, but the tail is kept between calls and would now reach
  // 1100.
  EXPECT_THROW(scanner.feed(std::string(100, 'x')), CompletionScanOverflow);
  // Frames that end keep the tail small however long the stream runs.
  CompletionScanner steady(1024);
  // Each frame is 25 bytes, so about 25000 bytes pass through a scanner limited to 1024.
  for (int i = 0; i < 1000; ++i) EXPECT_NO_THROW(steady.feed("data: {\"type\": \"chunk\"}\n\n"));
}

}  // namespace
}  // namespace qv::ai::cloud_proxy
