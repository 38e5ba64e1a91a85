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
  std::unique_ptr<asio::signal_set> signals;
  std::vector<std::thread> threads;
  std::size_t next_io = 0;

  std::mutex state_mutex;
  std::condition_variable state_changed;
  bool stop_requested = false;
  bool listening = false;
  bool failed = false;
  std::uint16_t bound_port = 0;

  // The sockets are not inherited by programs the server starts (which also close everything
  // beyond their standard streams themselves).
  static void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      asio::io_context& io = *ios[next_io++ % ios.size()];
      auto [ec, socket] = co_await acceptor->async_accept(io, asio::as_tuple(asio::use_awaitable));
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
        // Out of descriptors and the like: pause briefly instead of spinning.
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      boost::system::error_code oec;
      socket.set_option(tcp::no_delay(true), oec);
      set_close_on_exec(socket.native_handle());
      auto conn = std::make_shared<Connection>(std::move(socket), core);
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
    asio::co_spawn(*ios[0], accept_loop(), asio::detached);
    if (core.options.handle_signals) {
      signals = std::make_unique<asio::signal_set>(*ios[0], SIGINT, SIGTERM);
      signals->async_wait([this](boost::system::error_code ec, int) {
        if (!ec) request_stop();
      });
    }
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
    // No new connections; idle keep-alive connections close now, busy ones after their answer.
    asio::post(*ios[0], [this] {
      boost::system::error_code ec;
      acceptor->close(ec);
      if (signals) signals->cancel(ec);
    });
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
    // Streams end: their producers are told the client is gone.
    {
      std::lock_guard lock(core.streams->mutex);
      for (const auto& s : core.streams->open) s->mark_disconnected();
    }
    auto deadline = std::chrono::steady_clock::now() + core.options.shutdown_grace;
    {
      std::unique_lock lock(core.connections_mutex);
      core.connections_empty.wait_until(lock, deadline, [this] { return core.connections.empty(); });
    }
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
    // Handlers still running finish before their requests (held by the sessions) go away.
    core.pool->stop();
    {
      std::unique_lock lock(core.streams->mutex);
      if (!core.streams->done.wait_until(lock, deadline + std::chrono::seconds(1),
                                         [this] { return core.streams->running == 0; })) {
        web_log().warn("{} stream producer(s) still running at shut-down", core.streams->running);
      }
    }
    acceptor.reset();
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
