#include "core/net/http_client.hpp"
#include "core/net/http_pumped_transfer.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "fake_http_server.hpp"

namespace qv::core::net {
namespace {

// A one-connection-at-a-time HTTP server on 127.0.0.1 that records the request and answers with
// a fixed response, optionally after a delay.
class FakeServer {
 public:
  explicit FakeServer(std::string response, int delay_ms = 0, bool ipv6 = false)
      : response_(std::move(response)), delay_ms_(delay_ms) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string request() const { return request_; }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      auto head_end = req.find("\r\n\r\n");
      auto cl = req.find("Content-Length: ");
      if (cl != std::string::npos && head_end != std::string::npos) {
        size_t want = std::stoul(req.substr(cl + 16));
        while (req.size() < head_end + 4 + want) {
          ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          req.append(buf, static_cast<size_t>(n));
        }
      }
      request_ = req;
      if (delay_ms_) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
      ::send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  std::string response_;
  int delay_ms_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string request_;
};

TEST(HttpClient, PostsWithHeadersAndReadsTheAnswer) {
  FakeServer s("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nX-Thing: a b\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
  HttpRequest r;
  r.method = "POST";
  r.url = "http://127.0.0.1:" + std::to_string(s.port()) + "/hook";
  r.headers = {{"Authorization", "Bearer s3"}, {"Content-Type", "application/json"}};
  r.body = R"({"x":true})";
  auto resp = http_request(r);
  EXPECT_EQ(resp.status, 201);
  EXPECT_EQ(resp.body, R"({"a":1})");
  EXPECT_EQ(resp.header("x-thing").value_or(""), "a b");
  EXPECT_NE(s.request().find("POST /hook HTTP/1.1"), std::string::npos);
  EXPECT_NE(s.request().find("Authorization: Bearer s3"), std::string::npos);
  EXPECT_NE(s.request().find(R"({"x":true})"), std::string::npos);
}

TEST(HttpClient, PinnedAddressIsUsedInsteadOfTheHostName) {
  FakeServer s("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  HttpRequest r;
  r.url = "http://hooks.invalid:" + std::to_string(s.port()) + "/x";
  r.pinned_address = "127.0.0.1";
  EXPECT_EQ(http_request(r).body, "ok");
  EXPECT_NE(s.request().find("Host: hooks.invalid:"), std::string::npos);
}

// An address pinned for IPv6 works whether the URL names a host or the IPv6 literal itself, and
// a URL host that resolves elsewhere (here: nowhere) is still sent to the pinned address.
TEST(HttpClient, PinnedIpv6AddressServesLiteralAndNamedHosts) {
  FakeServer s("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, true);
  const std::string port = std::to_string(s.port());
  struct Case {
    std::string url, pinned, host_header;
  };
  for (const Case& c : {Case{"http://[::1]:" + port + "/x", "::1", "Host: [::1]:" + port},
                        Case{"http://[::1]:" + port + "/x", "[::1]", "Host: [::1]:" + port},
                        Case{"http://pictures.invalid:" + port + "/x", "::1", "Host: pictures.invalid:" + port}}) {
    HttpRequest r;
    r.url = c.url;
    r.pinned_address = c.pinned;
    EXPECT_EQ(http_request(r).body, "ok") << c.url << " pinned to " << c.pinned;
    EXPECT_NE(s.request().find(c.host_header), std::string::npos) << s.request();
  }
}

TEST(HttpClient, TimeOutsAndSchemesAreFailures) {
  FakeServer slow("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1500);
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(slow.port()) + "/";
  r.timeout = std::chrono::milliseconds(200);
  try {
    http_request(r);
    FAIL();
  } catch (const HttpClientError& e) {
    EXPECT_TRUE(e.timed_out());
  }
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://x", "no-scheme"}) {
    HttpRequest bad;
    bad.url = url;
    EXPECT_THROW(http_request(bad), HttpClientError) << url;
  }
}

TEST(HttpClient, StreamDeliversChunksAndCanAbort) {
  std::string body(100000, 'x');
  FakeServer s("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(s.port()) + "/";
  size_t got = 0;
  long status = 0;
  EXPECT_THROW(http_stream(
                   r, [&](const HttpResponse& h) { status = h.status; return true; },
                   [&](std::string_view chunk) { got += chunk.size(); return got < 1000; }),
               HttpClientError);
  EXPECT_EQ(status, 200);
  EXPECT_GE(got, 1000u);
  EXPECT_LT(got, body.size());
}

// A pumped transfer does nothing between calls, so send() must have put the whole request out,
// a body larger than the socket buffers too, before anything else drives it; pump() then stops
// at the cancel predicate when another thread sets it while the peer is silent.
TEST(PumpedHttpTransfer, SendPutsOutTheWholeRequestAndCancelStopsASilentPeer) {
  test::FakeHttpServer server(test::CannedReply::empty(0));  // takes the request, never answers
  HttpRequest r;
  r.method = "POST";
  r.url = server.url("/upload");
  r.body = std::string(3u << 20, 'b');
  std::atomic<bool> stop{false};
  r.cancelled = [&] { return stop.load(); };
  int callbacks = 0;
  PumpedHttpTransfer transfer(
      r, [&](const HttpResponse&) { return ++callbacks > 0; }, [&](std::string_view) { return ++callbacks > 0; });
  transfer.send();
  ASSERT_TRUE(server.wait_for_requests(1, 5000));
  EXPECT_EQ(server.requests().at(0).body.size(), r.body.size());

  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop = true;
    transfer.wake();
  });
  try {
    transfer.pump();
    ADD_FAILURE() << "no error";
  } catch (const HttpClientError& e) {
    EXPECT_STREQ(e.what(), "transfer aborted");
    EXPECT_FALSE(e.timed_out());
  }
  stopper.join();
  EXPECT_EQ(callbacks, 0);
  EXPECT_FALSE(transfer.pump());  // over, and said so once
}

// A peer that sends a large body at once: each pump() hands over at most its bound (the last
// chunk may pass it by one network read), so a reader that pumps only when it needs more holds
// no more than that however fast the peer sends; the body still arrives whole and in order.
TEST(PumpedHttpTransfer, EachPumpHandsOverAtMostItsBoundOfTheBody) {
  constexpr size_t BOUND = 64 * 1024;
  constexpr size_t ONE_READ = CURL_MAX_WRITE_SIZE;  // libcurl's largest single delivery
  std::string body;
  for (int i = 0; body.size() < (4u << 20); ++i) body += "line " + std::to_string(i) + "\n";
  test::FakeHttpServer server(test::CannedReply::body(200, "text/plain", {body}));
  HttpRequest r;
  r.url = server.url("/big");
  std::string got;
  size_t this_pump = 0, largest_pump = 0;
  int pumps = 0;
  PumpedHttpTransfer transfer(
      r, [](const HttpResponse&) { return true; },
      [&](std::string_view bytes) {
        got.append(bytes);
        this_pump += bytes.size();
        return true;
      },
      BOUND);
  transfer.send();
  EXPECT_TRUE(got.empty());  // nothing is handed over before the first pump
  while (transfer.pump()) {
    largest_pump = std::max(largest_pump, this_pump);
    this_pump = 0;
    ++pumps;
  }
  EXPECT_LE(largest_pump, BOUND + ONE_READ);
  EXPECT_GE(pumps, static_cast<int>(body.size() / (BOUND + ONE_READ)));
  EXPECT_EQ(transfer.response().status, 200);
  EXPECT_TRUE(got == body) << got.size() << " of " << body.size() << " bytes";
}


// The idle limit ends a call whose peer went quiet, however long its whole time; a peer that
// keeps sending within the limit is never cut, even when the whole answer takes longer.
TEST(HttpClient, IdleLimitEndsASilentPeerOnlyWhileItIsSilent) {
  struct Case {
    const char* name;
    test::CannedReply reply;
    bool fails;
  };
  test::CannedReply quiet_after_first = test::CannedReply::body(200, "text/plain", {"first", "late"});
  quiet_after_first.pause_ms = 3500;
  test::CannedReply steady = test::CannedReply::body(200, "text/plain", {"a", "b", "c", "d", "e", "f", "g"});
  steady.pause_ms = 300;  // 1.8 s in all, never 1 s without a byte
  std::vector<Case> cases;
  cases.push_back({"never answers", test::CannedReply::empty(0), true});
  cases.push_back({"goes quiet after the first bytes", quiet_after_first, true});
  cases.push_back({"sends a little, steadily", steady, false});
  for (auto& c : cases) {
    test::FakeHttpServer server(c.reply);
    HttpRequest r;
    r.url = server.url("/answer");
    r.timeout = std::chrono::seconds(30);
    r.idle_timeout = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    try {
      const HttpResponse got = http_request(r);
      EXPECT_FALSE(c.fails) << c.name;
      EXPECT_EQ(got.body, "abcdefg") << c.name;
    } catch (const HttpClientError& e) {
      EXPECT_TRUE(c.fails) << c.name << ": " << e.what();
      EXPECT_TRUE(e.timed_out()) << c.name;
      EXPECT_STREQ(e.what(), "no data received for 1 s") << c.name;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    }
  }
}

}  // namespace
}  // namespace qv::core::net
