#pragma once
// Internals of the server shared by its source files; Beast and Asio stay behind this header.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "web/server.hpp"
#include "web/stream.hpp"
#include "web/worker_pool.hpp"

namespace qv::web {

class App;

namespace detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct ServerCore;

// One client connection; lives as long as its session coroutine and whatever it handed out.
struct Connection {
  Connection(tcp::socket socket, ServerCore& core);
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  ServerCore& core;
  bool idle = false;  // waiting for the first byte of a request (touched on its I/O thread only)
  std::string remote_address;
  std::uint16_t remote_port = 0;
  std::string local_address;
  std::uint16_t local_port = 0;
};

// The writer handed to a stream producer. Chunks are written by posting to the connection's
// I/O thread; the producer waits for each write, which keeps memory bounded and tells it at
// once when the client has gone.
class StreamState final : public StreamWriter, public std::enable_shared_from_this<StreamState> {
 public:
  StreamState(std::weak_ptr<Connection> connection, asio::any_io_executor executor)
      : connection_(std::move(connection)), executor_(std::move(executor)) {}

  bool write(std::string_view data) override;
  bool disconnected() const noexcept override { return disconnected_.load(); }
  bool wait_disconnected(std::chrono::milliseconds timeout) override;

  // Called on the I/O thread when the socket reports the client gone (or on shut-down).
  void mark_disconnected();
  // The producer returned.
  void mark_finished();
  bool finished() const noexcept { return finished_.load(); }
  // The session is over: nothing may be posted to its executor any more.
  void close();
  // While the session waits, `wake` is posted (on the I/O thread) when something happened.
  void set_waiter(asio::steady_timer* timer);

 private:
  struct WriteOp {
    bool done = false;
    bool ok = false;
  };
  void wake_locked();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::weak_ptr<Connection> connection_;
  asio::any_io_executor executor_;
  asio::steady_timer* waiter_ = nullptr;
  bool closed_ = false;
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> finished_{false};
};

struct ServerCore {
  ServerCore(App& app, ServerOptions options);

  App& app;
  ServerOptions options;
  std::unique_ptr<WorkerPool> pool;
  std::atomic<bool> stopping{false};

  // Open connections, for closing the idle ones at shut-down.
  std::mutex connections_mutex;
  std::set<std::shared_ptr<Connection>> connections;
  std::condition_variable connections_empty;

  // Open streams and the producer threads still running. Shared with the producer threads,
  // which may outlive the server when a producer ignores the end of its stream.
  struct Streams {
    std::mutex mutex;
    std::set<std::shared_ptr<StreamState>> open;
    int running = 0;
    std::condition_variable done;
  };
  std::shared_ptr<Streams> streams = std::make_shared<Streams>();

  void add_connection(const std::shared_ptr<Connection>& c);
  void remove_connection(const std::shared_ptr<Connection>& c);
  void start_producer(std::shared_ptr<StreamState> state, StreamProducer producer);
};

// The session of one connection: requests in a loop until close.
asio::awaitable<void> run_session(std::shared_ptr<Connection> connection);

}  // namespace detail
}  // namespace qv::web
