#include "ai/chatgpt_auth/oauth_callback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>

#include <spdlog/spdlog.h>

#include "ai/chatgpt_auth/authorization_flow.hpp"
#include "ai/chatgpt_auth/callback_pages.hpp"
#include "web/url_decode.hpp"

namespace qv::ai::chatgpt_auth {

namespace {

// How often the serving thread looks whether it should stop.
constexpr int WAKE_MS = 200;
// A browser sends its request at once; one that dawdles must not hold the listener.
constexpr auto REQUEST_READ_LIMIT = std::chrono::seconds(2);
constexpr size_t MAX_REQUEST_HEAD_BYTES = 16 * 1024;

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void respond(int fd, int status, const char* reason, std::string_view content_type, std::string_view body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + std::string(content_type) +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  send_all(fd, head);
  send_all(fd, body);
}

// The request head, up to the blank line; empty when the client sent none in time.
std::string read_head(int fd) {
  std::string head;
  const auto give_up = std::chrono::steady_clock::now() + REQUEST_READ_LIMIT;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < MAX_REQUEST_HEAD_BYTES) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()).count();
    if (left <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  return head;
}

}  // namespace

OAuthCallbackServer::OAuthCallbackServer(std::string state, int port, std::chrono::milliseconds lifetime)
    : state_(std::move(state)), port_(port), lifetime_(lifetime) {}

OAuthCallbackServer::~OAuthCallbackServer() { close(); }

bool OAuthCallbackServer::start() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    bind_error_ = std::strerror(errno);
    return false;
  }
  // Lets a new sign-in bind the port while the last one's connections linger in TIME_WAIT;
  // a port another program listens on still cannot be bound.
  const int yes = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
    bind_error_ = "port " + std::to_string(port_) + " on 127.0.0.1 could not be bound: " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  listening_ = true;
  auto running = std::make_shared<std::promise<void>>();
  auto running_future = running->get_future();
  const auto deadline = std::chrono::steady_clock::now() + lifetime_;
  thread_ = std::thread([this, deadline, running] {
    running->set_value();
    serve(deadline);
  });
  running_future.wait_for(std::chrono::seconds(2));
  started_ = true;
  return true;
}

void OAuthCallbackServer::serve(std::chrono::steady_clock::time_point deadline) {
  while (!stop_ && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, WAKE_MS) <= 0) continue;
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
    if (get_code_nowait()) break;
  }
  // The port is given back as soon as the listener has no more use for it.
  ::close(fd_);
  fd_ = -1;
  listening_ = false;
}

void OAuthCallbackServer::answer(int connection) {
  const std::string head = read_head(connection);
  const size_t line_end = head.find("\r\n");
  if (line_end == std::string::npos) return;
  const std::string line = head.substr(0, line_end);
  const size_t first_space = line.find(' ');
  const size_t second_space = line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  const std::string method = line.substr(0, first_space);
  const std::string target = line.substr(first_space + 1, second_space - first_space - 1);
  const auto parts = web::split_target(target);
  if (method != "GET" || parts.path != CALLBACK_PATH) {
    respond(connection, 404, "Not Found", "text/plain; charset=utf-8", "Not found");
    return;
  }
  std::optional<std::string> code, state;
  for (const auto& [name, value] : web::parse_query(parts.query)) {
    if (name == "code" && !code) code = value;
    if (name == "state" && !state) state = value;
  }
  if (!code || code->empty()) {
    respond(connection, 400, "Bad Request", "text/plain; charset=utf-8", "Missing authorization code");
    return;
  }
  if (state != state_) {
    // States are single-use random values, not secrets that outlive the sign-in; the code is
    // never written anywhere.
    spdlog::warn("[Codex OAuth] State mismatch in callback handler: expected={} got={}", state_, state.value_or(""));
    respond(connection, 200, "OK", "text/html; charset=utf-8", STATE_MISMATCH_HTML);
    return;
  }
  // The code is kept before the page is sent: whoever sees the success page may already be
  // asking for the code.
  {
    std::lock_guard lock(mutex_);
    code_ = std::move(code);
  }
  respond(connection, 200, "OK", "text/html; charset=utf-8", SUCCESS_HTML);
}

std::optional<std::string> OAuthCallbackServer::get_code_nowait() const {
  std::lock_guard lock(mutex_);
  return code_;
}

void OAuthCallbackServer::close() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace qv::ai::chatgpt_auth
