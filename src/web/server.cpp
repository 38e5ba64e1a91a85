#include "web/server.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>

#include "util/usable_cores.hpp"
#include "web/app.hpp"
#include "web/detail/server_impl.hpp"
#include "web/log.hpp"

namespace qv::web {

using namespace detail;

namespace {
std::atomic<bool> g_stopping{false};
}

bool server_is_stopping() noexcept { return g_stopping.load(); }

namespace detail {

ServerCore::ServerCore(App& a, ServerOptions o) : app(a), options(std::move(o)) {}

void ServerCore::add_connection(const std::shared_ptr<Connection>& c) {
  std::lock_guard lock(connections_mutex);
  connections.insert(c);
}

void ServerCore::remove_connection(const std::shared_ptr<Connection>& c) {
  std::lock_guard lock(connections_mutex);
  connections.erase(c);
  if (connections.empty()) connections_empty.notify_all();
}

}  // namespace detail

struct Server::Impl {
  Impl(App& app, ServerOptions options) : core(app, std::move(options)) {}

  ServerCore core;
  std::vector<std::unique_ptr<asio::io_context>> ios;
  // Keeps every context's run() going while it has no connection yet.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<tcp::acceptor> internal_acceptor;  // loopback, for the server's own helpers
  std::unique_ptr<asio::signal_set> signals;
  std::vector<std::thread> threads;
  std::size_t next_io = 0;

  std::mutex state_mutex;
  std::condition_variable state_changed;
  bool stop_requested = false;
  bool listening = false;
  bool failed = false;
  std::uint16_t bound_port = 0;
  std::uint16_t internal_port = 0;
  int signal_count = 0;  // touched on the first I/O thread only

  // The sockets are not inherited by programs the server starts (which also close everything
  // beyond their standard streams themselves).
  static void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

  asio::awaitable<void> accept_loop(tcp::acceptor& from, bool internal) {
    for (;;) {
      asio::io_context& io = *ios[next_io++ % ios.size()];
      auto [ec, socket] = co_await from.async_accept(io, asio::as_tuple(asio::use_awaitable));
      if (ec) {
        if (ec == asio::error::operation_aborted || !from.is_open()) co_return;
        // Out of descriptors and the like: pause briefly instead of spinning.
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      boost::system::error_code oec;
      socket.set_option(tcp::no_delay(true), oec);
      set_close_on_exec(socket.native_handle());
      auto conn = std::make_shared<Connection>(std::move(socket), core);
      conn->internal = internal;
      core.add_connection(conn);
      asio::co_spawn(io, run_session(conn), [this, conn](std::exception_ptr e) {
        if (e) {
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            web_log().error("Connection failed: {}", ex.what());
          } catch (...) {
          }
        }
        core.remove_connection(conn);
      });
    }
  }

  void listen() {
    int n = core.options.io_threads;
    if (n <= 0) n = std::max(2, util::usable_cores() / 2);
    for (int i = 0; i < n; ++i) {
      ios.push_back(std::make_unique<asio::io_context>(1));
      keep_running.push_back(asio::make_work_guard(*ios.back()));
    }
    auto address = asio::ip::make_address(core.options.host);
    tcp::endpoint endpoint(address, core.options.port);
    acceptor = std::make_unique<tcp::acceptor>(*ios[0]);
    acceptor->open(endpoint.protocol());
    set_close_on_exec(acceptor->native_handle());
    acceptor->set_option(asio::socket_base::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen(core.options.backlog);
    bound_port = acceptor->local_endpoint().port();
    asio::co_spawn(*ios[0], accept_loop(*acceptor, false), asio::detached);
    if (core.options.internal_listener) {
      const tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
      internal_acceptor = std::make_unique<tcp::acceptor>(*ios[0]);
      internal_acceptor->open(loopback.protocol());
      set_close_on_exec(internal_acceptor->native_handle());
      internal_acceptor->bind(loopback);
      internal_acceptor->listen(core.options.backlog);
      internal_port = internal_acceptor->local_endpoint().port();
      asio::co_spawn(*ios[0], accept_loop(*internal_acceptor, true), asio::detached);
    }
    if (core.options.handle_signals) {
      signals = std::make_unique<asio::signal_set>(*ios[0], SIGINT, SIGTERM);
      await_signal();
    }
  }

  // The first signal stops the server gently; the one after it ends the process at once, for
  // whoever will not wait for the work in flight.
  void await_signal() {
    signals->async_wait([this](boost::system::error_code ec, int signal_number) {
      if (ec) return;
      if (signal_count++ > 0) {
        web_log().warn("Second stop signal: exiting at once, {} request(s) still in flight", core.requests_in_flight.load());
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
        std::_Exit(128 + signal_number);
      }
      request_stop();
      await_signal();
    });
  }

  void request_stop() {
    {
      std::lock_guard lock(state_mutex);
      stop_requested = true;
    }
    state_changed.notify_all();
  }

  void shut_down() {
    core.stopping = true;
    g_stopping = true;
    std::size_t open_streams = 0;
    {
      std::lock_guard lock(core.streams->mutex);
      open_streams = core.streams->open.size();
    }
    const auto grace_seconds = std::chrono::duration_cast<std::chrono::seconds>(core.options.shutdown_grace).count();
    web_log().info("Stopping: draining {} request(s) in flight and {} open stream(s) for up to {} s; new requests "
                   "answer 503", core.requests_in_flight.load(), open_streams, grace_seconds);
    // New requests are refused with 503 (connection.cpp) rather than left unanswered, so that a
    // load balancer's readiness check sees the server stopping; idle keep-alive connections
    // close now, busy ones after their answer. Requests on the internal listener are still
    // served: work in flight needs the helpers that call back.
    {
      std::lock_guard lock(core.connections_mutex);
      for (const auto& c : core.connections) {
        asio::post(c->stream.get_executor(), [c] {
          if (c->idle) {
            boost::system::error_code ec;
            c->stream.socket().close(ec);
          }
        });
      }
    }
    // Event streams end with the server's last words, other streams as if the client left:
    // their producers are told to stop either way.
    {
      std::vector<std::shared_ptr<StreamState>> open;
      {
        std::lock_guard lock(core.streams->mutex);
        open.assign(core.streams->open.begin(), core.streams->open.end());
      }
      for (const auto& s : open) {
        if (s->event_stream && !core.options.stream_last_words.empty())
          s->end_with(core.options.stream_last_words, std::chrono::seconds(2));
        else
          s->mark_disconnected();
      }
    }
    auto deadline = std::chrono::steady_clock::now() + core.options.shutdown_grace;
    bool drained = false;
    {
      std::unique_lock lock(core.connections_mutex);
      drained = core.connections_empty.wait_until(lock, deadline, [this] { return core.connections.empty(); });
    }
    if (drained) {
      web_log().info("Drained: every request in flight has finished");
    } else {
      web_log().warn("Stopping after the grace of {} s with {} request(s) still in flight", grace_seconds,
                     core.requests_in_flight.load());
    }
    asio::post(*ios[0], [this] {
      boost::system::error_code ec;
      acceptor->close(ec);
      if (internal_acceptor) internal_acceptor->close(ec);
      if (signals) signals->cancel(ec);
    });
    keep_running.clear();
    for (auto& io : ios) io->stop();
    for (auto& t : threads)
      if (t.joinable()) t.join();
    threads.clear();
    // Producers still running must not post to the I/O contexts about to be destroyed.
    {
      std::lock_guard lock(core.streams->mutex);
      for (const auto& s : core.streams->open) s->close();
    }
    // Handlers still running finish before their requests (held by the sessions) go away. A
    // process stopped by a signal does not wait past its grace (and a little for the last
    // answers to be written): what still runs then is abandoned with the process.
    if (!core.pool->stop_until(deadline + std::chrono::seconds(5))) {
      if (core.options.handle_signals) {
        web_log().warn("Exiting with {} request(s) unfinished after the grace", core.requests_in_flight.load());
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
        std::_Exit(1);
      }
      core.pool->stop();
    }
    {
      std::unique_lock lock(core.streams->mutex);
      if (!core.streams->done.wait_until(lock, deadline + std::chrono::seconds(1),
                                         [this] { return core.streams->running == 0; })) {
        web_log().warn("{} stream producer(s) still running at shut-down", core.streams->running);
      }
    }
    acceptor.reset();
    internal_acceptor.reset();
    signals.reset();
    {
      std::lock_guard lock(core.connections_mutex);
      core.connections.clear();
    }
    ios.clear();
  }
};

Server::Server(App& app, ServerOptions options) : impl_(std::make_unique<Impl>(app, std::move(options))) {}

Server::~Server() { stop(); }

void Server::run() {
  Impl& s = *impl_;
  try {
    s.core.app.freeze();
    s.core.app.run_startup_steps();
  } catch (...) {
    {
      std::lock_guard lock(s.state_mutex);
      s.failed = true;
    }
    s.state_changed.notify_all();
    throw;
  }
  {
    std::lock_guard lock(s.state_mutex);
    if (s.stop_requested) {
      s.failed = true;
      s.state_changed.notify_all();
      s.core.app.run_shutdown_steps();
      return;
    }
  }
  g_stopping = false;
  s.core.pool = std::make_unique<WorkerPool>(s.core.options.worker_threads);
  try {
    s.listen();
  } catch (...) {
    s.core.pool->stop();
    {
      std::lock_guard lock(s.state_mutex);
      s.failed = true;
    }
    s.state_changed.notify_all();
    s.core.app.run_shutdown_steps();
    throw;
  }
  // Before the I/O threads run, so no request is served before the port is known.
  if (s.core.options.on_listening) s.core.options.on_listening(s.bound_port);
  if (s.core.options.on_internal_listening && s.internal_port) s.core.options.on_internal_listening(s.internal_port);
  for (auto& io : s.ios) {
    s.threads.emplace_back([&io] {
      for (;;) {
        try {
          io->run();
          return;
        } catch (const std::exception& e) {
          web_log().error("I/O thread error: {}", e.what());
        }
      }
    });
  }
  web_log().info("Serving on http://{}:{}", s.core.options.host, s.bound_port);
  {
    std::unique_lock lock(s.state_mutex);
    s.listening = true;
    s.state_changed.notify_all();
    s.state_changed.wait(lock, [&] { return s.stop_requested; });
  }
  s.shut_down();
  s.core.app.run_shutdown_steps();
  std::lock_guard lock(s.state_mutex);
  s.listening = false;
}

void Server::stop() { impl_->request_stop(); }

bool Server::wait_until_listening(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->state_mutex);
  impl_->state_changed.wait_for(lock, timeout, [&] { return impl_->listening || impl_->failed; });
  return impl_->listening;
}

std::uint16_t Server::port() const noexcept { return impl_->bound_port; }

}  // namespace qv::web
