/*
 * One background thread accepts connections on a loopback port and answers them one after another,
 * so a held-open stream keeps later clients waiting. serve() polls for a connection; answer()
 * reads and records the request, picks the reply and sends it, and its result tells serve()
 * whether to close the socket or keep it in held_. The recorded requests and client_gone_ are
 * shared with the test's thread under mutex_, and changed_ wakes the waiting calls. The destructor
 * sets stop_ and joins the thread before it closes the sockets.
 */
#include "fake_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/tcp.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

#include "json/writers.hpp"
#include "util/utf8.hpp"

namespace qv::test {

namespace {

// send may take fewer bytes than it was offered, so the loop goes on from where it stopped.
// MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the test
// process.
bool send_all(int connection, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The peer has closed its end (or reset it): a read would give end of file or an error.
bool peer_closed(int connection) {
  pollfd p{connection, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR)) return true;
  char byte;
  // Peeking leaves a waiting byte for the next reader. A client that merely sent more gives 1 and
  // counts as present; 0 is end of file.
  return ::recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

}  // namespace

CannedReply CannedReply::body(int status, std::string content_type, std::vector<std::string> pieces) {
  CannedReply reply;
  reply.status = status;
  reply.content_type = std::move(content_type);
  reply.pieces = std::move(pieces);
  return reply;
}

CannedReply CannedReply::json(int status, std::string body) { return CannedReply::body(status, "application/json", {std::move(body)}); }

CannedReply CannedReply::empty(int status) { return CannedReply::body(status, "text/plain"); }

CannedReply CannedReply::sse(const std::vector<Json>& chunks, bool done) {
  CannedReply reply = CannedReply::body(200, "text/event-stream");
  for (const auto& chunk : chunks) reply.pieces.push_back("data: " + json::dumps_compact(chunk, false) + "\n\n");
  if (done) reply.pieces.push_back("data: [DONE]\n\n");
  return reply;
}

std::string RecordedRequest::request_line() const { return head.substr(0, head.find("\r\n")); }

std::string RecordedRequest::header(const std::string& name) const {
  const std::string lower_head = util::utf8::ascii_lower(head);
  // The line break in front keeps "type" from matching inside "content-type" and keeps the request
  // line out of the search. Lowering ASCII keeps the length, so a position in lower_head also fits
  // head.
  const std::string key = "\r\n" + util::utf8::ascii_lower(name) + ":";
  auto pos = lower_head.find(key);
  if (pos == std::string::npos) return "";
  pos += key.size();
  return util::utf8::strip(head.substr(pos, head.find("\r\n", pos) - pos));
}

FakeHttpServer::FakeHttpServer(CannedReply reply) : FakeHttpServer(std::vector<CannedReply>{std::move(reply)}) {}

FakeHttpServer::FakeHttpServer(std::vector<CannedReply> replies) : replies_(std::move(replies)) {
  // reply_for() subtracts 1 from the size, so the list must never be empty.
  if (replies_.empty()) replies_.push_back(CannedReply::empty(200));
  listen_on_loopback();
}

FakeHttpServer::FakeHttpServer(std::function<CannedReply(const RecordedRequest&)> route) : route_(std::move(route)) {
  replies_.push_back(CannedReply::empty(200));
  listen_on_loopback();
}

void FakeHttpServer::listen_on_loopback() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // sin_port stays 0, so the system picks a free port and getsockname reads it back; tests running
  // side by side do not collide.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("fake server could not listen");
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  // serve() uses fd_ and held_ without a lock, so they may be closed only after the join.
  stop_ = true;
  thread_.join();
  for (int c : held_) ::close(c);
  ::close(fd_);
}

std::string FakeHttpServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<RecordedRequest> FakeHttpServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeHttpServer::wait_for_requests(size_t count, int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= count; });
}

bool FakeHttpServer::wait_until_client_gone(int timeout_ms) {
  std::unique_lock lock(mutex_);
  // client_gone_ is never cleared: once one stream has lost its client, later calls return true at
  // once.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return client_gone_; });
}

const CannedReply& FakeHttpServer::reply_for(size_t request_index) const {
  // With two replies, requests 0, 1 and 5 get replies 0, 1 and 1.
  return replies_[std::min(request_index, replies_.size() - 1)];
}

bool FakeHttpServer::send_pieces(int connection, const CannedReply& reply) {
  if (reply.split_max == 0) {
    for (const auto& piece : reply.pieces) {
      if (!send_all(connection, piece)) return false;
      if (reply.pause_ms) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pause_ms));
    }
    return true;
  }
  // Joining the pieces first lets a cut fall anywhere, across piece borders too; pause_ms plays no
  // part in this mode.
  std::string all;
  for (const auto& piece : reply.pieces) all += piece;
  std::mt19937 random(reply.split_seed);
  std::uniform_int_distribution<size_t> size(1, reply.split_max);
  // Without this the system may hold back small writes and merge them, which would undo the cuts.
  int one = 1;
  ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (size_t at = 0; at < all.size();) {
    // With 3 bytes left, a draw of 5 is cut to 3.
    const size_t n = std::min(size(random), all.size() - at);
    if (!send_all(connection, all.substr(at, n))) return false;
    at += n;
    // A short gap so the client reads most fragments on their own.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void FakeHttpServer::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The short timeout lets the loop see stop_ within about 20 ms when nobody connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int connection = ::accept(fd_, nullptr, nullptr);
    if (connection < 0) continue;
    if (answer(connection)) held_.push_back(connection);  // silent: open and unanswered
    else ::close(connection);
  }
}

bool FakeHttpServer::answer(int connection) {
  std::string data;
  char buf[8192];
  size_t body_start = std::string::npos, length = 0;
  while (!stop_) {
    pollfd cp{connection, POLLIN, 0};
    // A client that sends nothing for two seconds before its request is complete is dropped, and
    // the request is not recorded.
    if (::poll(&cp, 1, 2000) <= 0) return false;
    ssize_t n = ::recv(connection, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    if (body_start == std::string::npos) {
      auto end = data.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      // If the blank line is found at 40, the body starts at 44; with a Content-Length of 5
      // reading goes on until 49 bytes are in.
      body_start = end + 4;
      RecordedRequest probe{data.substr(0, end), ""};
      const std::string cl = probe.header("content-length");
      length = cl.empty() ? 0 : std::stoul(cl);
    }
    if (data.size() >= body_start + length) break;
  }
  if (body_start == std::string::npos) return false;
  RecordedRequest request{data.substr(0, body_start - 4), data.substr(body_start, length)};
  size_t index;
  {
    // The index and the entry are taken under one lock. Recording comes before the reply, so a
    // test that has its answer also finds the request in requests().
    std::lock_guard lock(mutex_);
    index = requests_.size();
    requests_.push_back(request);
  }
  changed_.notify_all();
  // The route runs without mutex_ held, so it may call requests() itself. `routed` must live as
  // long as `reply`, which can refer to it.
  const CannedReply routed = route_ ? route_(request) : CannedReply{};
  const CannedReply& reply = route_ ? routed : reply_for(index);
  if (reply.status == 0) return true;

  // No Content-Length: the body ends when the connection closes, as a stream does.
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\nContent-Type: " + reply.content_type + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!send_all(connection, head)) return false;
  if (!send_pieces(connection, reply)) return false;
  if (!reply.hold_open) return false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stop_ && std::chrono::steady_clock::now() < give_up) {
    // A first send to a closed peer can still succeed, so the closing is looked for before
    // sending; a failed send counts as gone too.
    if (peer_closed(connection) || !send_all(connection, reply.keep_alive)) {
      {
        std::lock_guard lock(mutex_);
        client_gone_ = true;
      }
      changed_.notify_all();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace qv::test
