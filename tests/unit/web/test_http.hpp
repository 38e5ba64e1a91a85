/*
 * Runs a real server on a background thread and talks to it over plain sockets, so tests see what
 * is actually sent. RunningServer returns from its constructor once the port is listening, and
 * fetch or a RawClient then connects to that port. All reading goes through fill, which appends to
 * one buffer under a deadline; read_answer cuts one answer off the front and leaves later bytes
 * for the next call.
 */
#pragma once
// A running server for tests and a raw-socket HTTP client that reads answers byte-exactly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "web/app.hpp"
#include "web/server.hpp"

namespace qv::web::test {

// Starts `app` on a free loopback port in a background thread; stops it on destruction.
class RunningServer {
 public:
  explicit RunningServer(App& app, ServerOptions options = {}) {
    // Port 0 lets the kernel pick a free one, so port() must be asked for the real number.
    options.port = 0;
    options.handle_signals = false;
    options.shutdown_grace = std::chrono::milliseconds(1000);
    server_ = std::make_unique<Server>(app, options);
    thread_ = std::thread([this] {
      // An exception leaving a thread function would terminate the whole test program, so its text
      // is kept for the constructor to report.
      try {
        server_->run();
      } catch (const std::exception& e) {
        error_ = e.what();
      }
    });
    if (!server_->wait_until_listening(std::chrono::seconds(10))) {
      // The destructor does not run when a constructor throws, so the thread must be joined here.
      // Joining also makes error_ readable without a race.
      server_->stop();
      thread_.join();
      throw std::runtime_error("server did not start: " + error_);
    }
  }
  ~RunningServer() { stop(); }
  void stop() {
    // After the first join the thread is no longer joinable, so an explicit stop followed by the
    // destructor is harmless.
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  std::uint16_t port() const { return server_->port(); }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::string error_;
};

// One parsed answer. header() expects a lower-case name, matching the stored keys, and gives
// nullopt when the header is absent.
struct HttpAnswer {
  int status = 0;
  std::string reason;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool chunked = false;
  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

// Owns one connection; copying is disabled because two owners would close the same descriptor.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect failed");
    // Turns off Nagle's algorithm so small writes are not held back to be merged, which matters
    // when a test sends a request in pieces.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so the destructor cannot close a number the system has since
    // reused.
    fd_ = -1;
  }
  // Resets the connection (RST) instead of closing it gracefully.
  void abort() {
    // Linger switched on with a zero timeout is what makes close drop the connection at once.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
  }
  bool send(std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed peer into an error return instead of a SIGPIPE that would kill the process.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until the buffer holds `needle` or the time is up.
  bool read_until(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The match stays in the buffer, so read_answer can still parse it afterwards.
    while (buf_.find(needle) == std::string::npos) {
      if (!fill(deadline)) return false;
    }
    return true;
  }
  // True when the peer closed the connection (EOF) within the time.
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Bytes that arrive before the close are kept in the buffer. fill also returns false on
    // timeout, so eof_ tells the two apart.
    while (fill(deadline)) {
    }
    return eof_;
  }

  // Reads one answer (Content-Length, chunked, or until close); throws on timeout.
  HttpAnswer read_answer(bool head = false, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buf_.find("\r\n\r\n") == std::string::npos)
      if (!fill(deadline)) throw std::runtime_error("no answer header; got: " + buf_);
    std::size_t end = buf_.find("\r\n\r\n");
    std::string head_text = buf_.substr(0, end);
    // Removes the header block and its four-byte terminator, leaving the buffer at the first body
    // byte.
    buf_.erase(0, end + 4);
    HttpAnswer a;
    std::size_t line_end = head_text.find("\r\n");
    std::string status_line = head_text.substr(0, line_end);
    // "HTTP/1.1 " takes 9 characters, so in "HTTP/1.1 200 OK" the code is at 9 to 11 and the
    // reason starts at 13.
    a.status = std::stoi(status_line.substr(9, 3));
    a.reason = status_line.size() > 13 ? status_line.substr(13) : "";
    std::size_t pos = line_end == std::string::npos ? head_text.size() : line_end + 2;
    while (pos < head_text.size()) {
      std::size_t e = head_text.find("\r\n", pos);
      if (e == std::string::npos) e = head_text.size();
      std::string line = head_text.substr(pos, e - pos);
      std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      a.headers.emplace(name, value);
      pos = e + 2;
    }
    // 100 is an interim answer; the final one follows on the same connection and gets a fresh
    // timeout.
    if (a.status == 100) return read_answer(head, timeout);
    // These answers have no body even if Content-Length is present, so waiting for one would run
    // into the deadline.
    if (head || a.status == 204 || a.status == 304) return a;
    if (auto te = a.header("transfer-encoding"); te && *te == "chunked") {
      a.chunked = true;
      for (;;) {
        while (buf_.find("\r\n") == std::string::npos)
          if (!fill(deadline)) throw std::runtime_error("chunk size missing");
        std::size_t le = buf_.find("\r\n");
        std::size_t size = std::stoul(buf_.substr(0, le), nullptr, 16);
        // Waits for size line, data and closing CRLF together. For "5\r\nhello\r\n", le is 1 and 1
        // + 2 + 5 + 2 = 10 bytes are needed; the final "0\r\n\r\n" needs 5.
        while (buf_.size() < le + 2 + size + 2)
          if (!fill(deadline)) throw std::runtime_error("chunk cut short");
        a.body += buf_.substr(le + 2, size);
        buf_.erase(0, le + 2 + size + 2);
        if (size == 0) break;
      }
      return a;
    }
    if (auto cl = a.header("content-length")) {
      std::size_t n = std::stoul(*cl);
      while (buf_.size() < n)
        if (!fill(deadline)) throw std::runtime_error("body cut short");
      a.body = buf_.substr(0, n);
      buf_.erase(0, n);
      return a;
    }
    while (fill(deadline)) {
    }
    a.body = std::move(buf_);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    buf_.clear();
    return a;
  }

  std::string& buffer() { return buf_; }
  int fd() const { return fd_; }

 private:
  // Does at most one read and returns true only if bytes were added.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    if (eof_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Must come before poll, where a negative timeout would mean waiting forever.
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both end reading for
    // good.
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buf_;
  bool eof_ = false;
};

// One request on a fresh connection.
inline HttpAnswer fetch(std::uint16_t port, const std::string& method, const std::string& target,
                        const std::string& body = {}, const std::string& extra_headers = {}) {
  RawClient c(port);
  // extra_headers is pasted in as is, so each header in it must end with its own CRLF.
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers;
  // These methods announce a length even for an empty body, as Content-Length: 0.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  c.send(req);
  return c.read_answer(method == "HEAD");
}

}  // namespace qv::web::test
