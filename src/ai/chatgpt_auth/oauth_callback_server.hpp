#pragma once
// The one-shot HTTP listener that catches the browser's redirect at the end of a ChatGPT
// sign-in: GET /auth/callback?code=...&state=... on the loopback interface. It captures the
// first code that comes with the session's state and then stops, freeing its port; it also
// stops when closed or when its lifetime ends, so an abandoned sign-in does not keep the port.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv::ai::chatgpt_auth {

class OAuthCallbackServer {
 public:
  OAuthCallbackServer(std::string state, int port, std::chrono::milliseconds lifetime);
  ~OAuthCallbackServer();  // closes
  OAuthCallbackServer(const OAuthCallbackServer&) = delete;
  OAuthCallbackServer& operator=(const OAuthCallbackServer&) = delete;

  // Binds 127.0.0.1:<port> and serves on a thread of its own, one request at a time. False when
  // the port cannot be bound (another program holds it); bind_error() then says why.
  bool start();
  bool started() const { return started_; }
  const std::string& bind_error() const { return bind_error_; }
  // The captured code, once there is one.
  std::optional<std::string> get_code_nowait() const;
  // True while the port is held (started, nothing captured, not closed, lifetime not over).
  bool listening() const { return listening_; }
  // Stops serving and waits for the thread; the port is free when it returns.
  void close();

 private:
  void serve(std::chrono::steady_clock::time_point deadline);
  void answer(int connection);

  std::string state_;
  int port_;
  std::chrono::milliseconds lifetime_;
  int fd_ = -1;
  bool started_ = false;
  std::string bind_error_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> listening_{false};
  mutable std::mutex mutex_;
  std::optional<std::string> code_;
  std::thread thread_;
};

}  // namespace qv::ai::chatgpt_auth
