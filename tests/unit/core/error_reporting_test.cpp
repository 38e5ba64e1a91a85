#include "core/logging/error_reporting.hpp"
#include "core/logging/memory_log.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/settings/settings.hpp"

namespace qv::core {
namespace {

using namespace std::chrono_literals;

// Accepts connections on 127.0.0.1 and records each HTTP request it receives.
class FakeCollector {
 public:
  // A closed gate holds connections unanswered until open() is called.
  explicit FakeCollector(bool gate_open = true) : gate_open_(gate_open) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeCollector() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  void open() { gate_open_ = true; }

  // The first request, waiting up to `timeout`; empty when none came.
  std::string wait_request(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return !requests_.empty(); });
    return requests_.empty() ? std::string() : requests_.front();
  }

 private:
  void serve() {
    while (!stop_) {
      if (!gate_open_) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string data;
      char buf[4096];
      size_t need = std::string::npos;
      while (need == std::string::npos || data.size() < need) {
        pollfd c{client, POLLIN, 0};
        if (::poll(&c, 1, 2000) <= 0) break;
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
        const auto end = data.find("\r\n\r\n");
        if (end != std::string::npos && need == std::string::npos) {
          const auto cl = data.find("Content-Length: ");
          need = end + 4 + (cl < end ? std::stoul(data.substr(cl + 16)) : 0);
        }
      }
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      (void)!::write(client, reply.data(), reply.size());
      ::close(client);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(data);
      }
      cv_.notify_all();
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> gate_open_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> requests_;
};

class ErrorReporting : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"SENTRY_DSN", "SENTRY_TRACES_SAMPLE_RATE", "SENTRY_SEND_DEFAULT_PII"})
      saved_.emplace_back(name, settings::get(name));
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) settings::set(name, *value);
      else settings::unset(name);
    }
    init_error_reporting();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SentryDsn, ParsesKeyHostPathAndProject) {
  auto dsn = parse_sentry_dsn("https://abc123@o1.ingest.example.io/42");
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->public_key, "abc123");
  EXPECT_EQ(dsn->envelope_url(), "https://o1.ingest.example.io/api/42/envelope/");

  dsn = parse_sentry_dsn("http://key:secret@127.0.0.1:9000/prefix/path/7");
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->public_key, "key");
  EXPECT_EQ(dsn->envelope_url(), "http://127.0.0.1:9000/prefix/path/api/7/envelope/");

  for (const char* bad : {"", "not a dsn", "https://host/42", "https://@host/42", "ftp://k@h/1",
                          "https://k@host", "https://k@host/", "https://k@host/abc",
                          "https://k@host:port/1", "https://k@/1", "https://k y@host/1"})
    EXPECT_FALSE(parse_sentry_dsn(bad)) << bad;
}

TEST(SentryDsn, TracesSampleRateFallsBackToOne) {
  EXPECT_EQ(parse_traces_sample_rate(std::nullopt), 1.0);
  EXPECT_EQ(parse_traces_sample_rate(" 0.25 "), 0.25);
  EXPECT_EQ(parse_traces_sample_rate("+0.5"), 0.5);
  EXPECT_EQ(parse_traces_sample_rate("0"), 0.0);
  EXPECT_EQ(parse_traces_sample_rate("1e-2"), 0.01);
  for (const char* bad : {"", "abc", "0.5x", "++1", "0x10"})
    EXPECT_EQ(parse_traces_sample_rate(bad), 1.0) << bad;
}

TEST_F(ErrorReporting, StaysOffWithoutAUsableDsn) {
  FakeCollector collector;
  for (const std::optional<std::string>& dsn :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("garbage://nothing")}) {
    if (dsn) settings::set("SENTRY_DSN", *dsn);
    else settings::unset("SENTRY_DSN");
    EXPECT_FALSE(init_error_reporting());
    EXPECT_FALSE(is_error_reporting_enabled());
    capture_error("RuntimeError", "ignored");
  }
  EXPECT_TRUE(flush_error_reporting(1s));
  EXPECT_EQ(collector.wait_request(300ms), "");
}

TEST_F(ErrorReporting, OptionsFollowTheirSettings) {
  settings::set("SENTRY_DSN", "https://k@example.invalid/1");
  settings::unset("SENTRY_TRACES_SAMPLE_RATE");
  settings::unset("SENTRY_SEND_DEFAULT_PII");
  ASSERT_TRUE(init_error_reporting());
  EXPECT_EQ(error_reporting_config()->traces_sample_rate, 1.0);
  EXPECT_FALSE(error_reporting_config()->send_default_pii);

  settings::set("SENTRY_TRACES_SAMPLE_RATE", "0.1");
  settings::set("SENTRY_SEND_DEFAULT_PII", "TRUE");
  ASSERT_TRUE(init_error_reporting());
  EXPECT_EQ(error_reporting_config()->traces_sample_rate, 0.1);
  EXPECT_TRUE(error_reporting_config()->send_default_pii);

  settings::set("SENTRY_SEND_DEFAULT_PII", "1");
  ASSERT_TRUE(init_error_reporting());
  EXPECT_FALSE(error_reporting_config()->send_default_pii);
}

TEST_F(ErrorReporting, SendsAnEnvelopeWithAuthHeaderAndEvent) {
  FakeCollector collector(/*gate_open=*/false);
  settings::set("SENTRY_DSN", "http://publickey@127.0.0.1:" + std::to_string(collector.port()) + "/42");
  ASSERT_TRUE(init_error_reporting());

  log_memory(nullptr, "after outline", nlohmann::ordered_json{{"slides", 3}});
  // The collector answers nothing yet: a capture that waited for the network would block
  // until the transfer's own time-out.
  auto capture = std::async(std::launch::async, [] {
    capture_exception(std::runtime_error("database is on fire"), "POST /api/v1/things");
  });
  EXPECT_EQ(capture.wait_for(3s), std::future_status::ready);
  collector.open();

  const std::string request = collector.wait_request(5s);
  ASSERT_FALSE(request.empty());
  EXPECT_TRUE(request.starts_with("POST /api/42/envelope/ HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nX-Sentry-Auth: Sentry sentry_version=7, sentry_key=publickey, "
                         "sentry_client=quorvalen/1.0\r\n"),
            std::string::npos)
      << request;

  std::istringstream body(request.substr(request.find("\r\n\r\n") + 4));
  std::string header_line, item_line, event_line;
  std::getline(body, header_line);
  std::getline(body, item_line);
  std::getline(body, event_line);
  const auto header = nlohmann::ordered_json::parse(header_line);
  const auto item = nlohmann::ordered_json::parse(item_line);
  const auto event = nlohmann::ordered_json::parse(event_line);
  EXPECT_EQ(item, nlohmann::ordered_json::parse(R"({"type":"event"})"));
  const std::string id = event["event_id"];
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(header["event_id"], id);
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["platform"], "native");
  EXPECT_EQ(event["transaction"], "POST /api/v1/things");
  EXPECT_TRUE(event["timestamp"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(event["exception"]["values"][0]["type"], "std::runtime_error");
  EXPECT_EQ(event["exception"]["values"][0]["value"], "database is on fire");
  // Memory logging leaves its breadcrumb on the trail sent with the event.
  const auto& crumb = event["breadcrumbs"]["values"].at(0);
  EXPECT_EQ(crumb["category"], "memory");
  EXPECT_EQ(crumb["message"], "after outline");
  EXPECT_EQ(crumb["data"]["slides"], 3);
  EXPECT_TRUE(flush_error_reporting(5s));
}

TEST_F(ErrorReporting, UnreachableCollectorIsSwallowed) {
  // A port that was just free: the connection is refused.
  const int dead_port = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }();
  settings::set("SENTRY_DSN", "http://k@127.0.0.1:" + std::to_string(dead_port) + "/1");
  ASSERT_TRUE(init_error_reporting());
  capture_error("ValueError", "lost");
  EXPECT_TRUE(flush_error_reporting(10s));
}

}  // namespace
}  // namespace qv::core
