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
  bool internal = false;  // came in on the loopback listener of the server's own helpers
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
  // To the producer, a stream the server ended (end_with) is gone as well.
  bool disconnected() const noexcept override { return disconnected_.load() || ended_.load(); }
  bool wait_disconnected(std::chrono::milliseconds timeout) override;

  // Called on the I/O thread when the socket reports the client gone (or on shut-down).
  void mark_disconnected();
  // The socket is gone (the client left, or a write failed).
  bool socket_gone() const noexcept { return disconnected_.load(); }
  // On a stop: the producer's writes are refused from now on, `last_words` (a whole event)
  // follows whatever write is under way, and the session then ends the answer properly even
  // while the producer still waits on something. Waits at most `timeout` for the write.
  void end_with(std::string_view last_words, std::chrono::milliseconds timeout);
  // end_with() has written the last words (or given up on them): the session may end the answer.
  bool said_last_words() const noexcept { return said_.load(); }
  // An event stream (text/event-stream), to which last words can be written.
  bool event_stream = false;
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
  // Posts the chunk to the socket and waits (at most `timeout`) until it was taken.
  bool send_locked(std::unique_lock<std::mutex>& lock, std::string_view data, std::chrono::milliseconds timeout);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::weak_ptr<Connection> connection_;
  asio::any_io_executor executor_;
  asio::steady_timer* waiter_ = nullptr;
  bool closed_ = false;
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> said_{false};
  int writing_ = 0;  // producer writes under way
};

struct ServerCore {
  ServerCore(App& app, ServerOptions options);

  App& app;
  ServerOptions options;
  std::unique_ptr<WorkerPool> pool;
  std::atomic<bool> stopping{false};
  // Requests read and not yet answered (streams included until they end).
  std::atomic<int> requests_in_flight{0};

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
