/*
 * Accepts loopback connections on one background thread, reads a single request from each, stores
 * it, and then answers or keeps the socket open. The stored requests are shared with the test
 * thread under the mutex, and the condition variable wakes a waiting test after each one. The list
 * of held sockets needs no lock, because the destructor touches it only after joining the thread.
 */
#include "local_http_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace qv::test {

namespace {
std::string lower(std::string s) {
  // Passing a negative char to tolower is undefined, hence the cast to unsigned char first.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
  const std::string h = lower(head);
  // The line break before the name and the colon after it make only a whole header name match.
  // Lowering keeps the length, so positions found in the lowered copy also fit the original, whose
  // value keeps its letter case.
  const std::string key = "\r\n" + lower(name) + ":";
  auto pos = h.find(key);
  if (pos == std::string::npos) return "";
  pos += key.size();
  // The last header has no line break after it; the search then gives npos and the value runs to
  // the end of the head.
  auto end = head.find("\r\n", pos);
  std::string v = head.substr(pos, end - pos);
  while (!v.empty() && v.front() == ' ') v.erase(0, 1);
  return v;
}

LocalHttpListener::LocalHttpListener(int status) : status_(status) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, so the system picks a free one, which getsockname reads back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("listener failed");
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LocalHttpListener::~LocalHttpListener() {
  stop_ = true;
  // Join comes before the closes, since the thread still uses these sockets. It notices the stop
  // after at most 50 ms when idle, or about 2 seconds while waiting for a slow client.
  thread_.join();
  for (int c : held_) ::close(c);
  ::close(fd_);
}

std::string LocalHttpListener::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LocalHttpListener::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

bool LocalHttpListener::wait_for(size_t count, int timeout_ms) {
  std::unique_lock lock(mutex_);
  // The count is checked before waiting too, so requests that arrived earlier are not missed.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return received_.size() >= count; });
}

void LocalHttpListener::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) continue;
    std::string data;
    char buf[4096];
    size_t body_start = std::string::npos, length = 0;
    while (!stop_) {
      pollfd cp{c, POLLIN, 0};
      // A client silent for 2 seconds ends the read; a request whose head is complete is still
      // recorded with the part of the body that came.
      if (::poll(&cp, 1, 2000) <= 0) break;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      if (body_start == std::string::npos) {
        auto end = data.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        body_start = end + 4;
        // Wraps the head in a temporary request just to reuse the header lookup.
        ReceivedRequest probe{data.substr(0, end), ""};
        const std::string cl = probe.header("content-length");
        length = cl.empty() ? 0 : std::stoul(cl);
      }
      // With a head of 100 bytes the body starts at 104, and a content length of 20 ends the read
      // once 124 bytes are in.
      if (data.size() >= body_start + length) break;
    }
    if (body_start == std::string::npos) {
      ::close(c);
      continue;
    }
    {
      // Recording comes before the answer, so a client that has its response can rely on the
      // request being listed.
      std::lock_guard lock(mutex_);
      received_.push_back({data.substr(0, body_start - 4), data.substr(body_start, length)});
    }
    cv_.notify_all();
    if (status_ == 0) {
      held_.push_back(c);  // silent: the connection stays open, unanswered
      continue;
    }
    const std::string answer = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}

}  // namespace qv::test
