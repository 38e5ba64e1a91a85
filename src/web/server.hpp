#pragma once
// The HTTP/1.1 server: a few I/O threads run the sockets, a worker pool runs the handlers as
// plain blocking code, and each stream producer gets a thread of its own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv::web {

class App;

// True once a server of this process has begun to stop (its readiness check then fails).
bool server_is_stopping() noexcept;

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8000;  // 0 picks a free port (see Server::port())
  int io_threads = 0;      // 0: half the cores, at least 2 (the rest run handlers and clients)
  int worker_threads = 0;  // 0: max(4, 2 * cores)
  std::chrono::milliseconds keep_alive_timeout{5000};  // idle time between requests
  std::chrono::milliseconds read_timeout{60000};       // for headers and body once started
  std::chrono::milliseconds shutdown_grace{3000};      // in-flight requests may finish
  std::size_t header_limit = 64 * 1024;
  int backlog = 1024;
  // SIGINT/SIGTERM stop the server: it takes no new connection, lets what is in flight finish
  // within shutdown_grace and ends open event streams with `stream_last_words`; a second
  // signal ends the process at once.
  bool handle_signals = true;
  // A whole event written to every open event stream when the server stops (empty: none).
  std::string stream_last_words{};
  // A second listener on a free loopback port, for the server's own helper programs that call
  // back into it (the export runner): it stays open while a stop lets requests finish, so that
  // work in flight which needs such calls can still complete.
  bool internal_listener = false;
  std::function<void(std::uint16_t port)> on_internal_listening{};
  bool access_log = false;     // one info line per request
  // Called with the bound port once the socket listens, before the first connection is taken.
  std::function<void(std::uint16_t port)> on_listening{};
};

class Server {
 public:
  Server(App& app, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Runs the app's start-up steps (an exception from one propagates and nothing is served),
  // listens, serves until stop(), lets in-flight requests finish briefly, stops the threads
  // and runs the shut-down steps. Blocks the calling thread throughout.
  void run();
  // Thread-safe and idempotent; also callable before run() has started listening.
  void stop();
  // Waits until the listening socket is open; false on timeout or when run() failed.
  bool wait_until_listening(std::chrono::milliseconds timeout);
  // The bound port once listening.
  std::uint16_t port() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::web
