// The per-connection request loop: read the header, route, read the body within the route's
// limits (multipart bodies streamed into the form parser), run the middlewares and handler on
// the worker pool (or on this I/O thread when the route and every middleware are declared
// non-blocking), write the answer (an answer in memory from the worker that made it), repeat
// while the connection is kept alive.
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <sstream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "web/app.hpp"
#include "web/detail/server_impl.hpp"
#include "web/http_error.hpp"
#include "web/log.hpp"
#include "web/request.hpp"
#include "web/request_id.hpp"
#include "web/response.hpp"

namespace qv::web::detail {

// Not an anonymous namespace: run_session's coroutine frame holds values of these types, and a
// frame of a function with external linkage may not hold types with internal linkage.
inline namespace connection_session {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct RequestInFlight {
  explicit RequestInFlight(std::atomic<int>& count) : count_(count) { ++count_; }
  ~RequestInFlight() { --count_; }
  RequestInFlight(const RequestInFlight&) = delete;
  RequestInFlight& operator=(const RequestInFlight&) = delete;

 private:
  std::atomic<int>& count_;
};

beast::string_view bsv(std::string_view s) { return beast::string_view(s.data(), s.size()); }
std::string_view ssv(beast::string_view s) { return std::string_view(s.data(), s.size()); }

bool body_forbidden(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

template <class Message>
void copy_headers(Message& m, const Response& r) {
  for (const auto& [k, v] : r.headers.fields()) m.insert(bsv(k), bsv(v));
}

// The message of an answer whose body is held in memory (not HEAD, a status that has a body).
http::response<http::string_body> body_message(Response& r, bool keep_alive) {
  http::response<http::string_body> res{static_cast<http::status>(r.status), 11};
  copy_headers(res, r);
  res.body() = std::move(r.body);
  res.keep_alive(keep_alive);
  res.content_length(res.body().size());
  return res;
}

bool sendable_by_worker(const Request& req, const Response& r) {
  return r.kind == Response::Kind::Body && !r.abandoned && req.method != "HEAD" && !body_forbidden(r.status);
}

// What the worker did with the answer.
struct WorkerResult {
  Response response;
  enum class Sent { no, all, part, failed } sent = Sent::no;
  bool keep_alive = true;
  std::string rest;        // Sent::part: what is still to be written, from rest_from on
  std::size_t rest_from = 0;
};

// Writes an answer's header and body without waiting (one sendmsg, the body where it is, never
// copied into one text with the header): how much went, or a failed socket. What did not go is
// left in `rest` from `rest_from` on.
WorkerResult::Sent send_now(int fd, std::string& head, std::string& body, std::string& rest, std::size_t& rest_from) {
  const std::size_t total = head.size() + body.size();
  std::size_t done = 0;
  while (done < total) {
    iovec parts[2];
    int count = 0;
    if (done < head.size()) parts[count++] = {head.data() + done, head.size() - done};
    const std::size_t body_done = done > head.size() ? done - head.size() : 0;
    if (body_done < body.size()) parts[count++] = {body.data() + body_done, body.size() - body_done};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = static_cast<decltype(msg.msg_iovlen)>(count);
    const ssize_t n = ::sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return WorkerResult::Sent::failed;
    }
  }
  if (done == total) return WorkerResult::Sent::all;
  if (done < head.size()) {
    rest = head.substr(done);
    rest += body;
    rest_from = 0;
  } else {
    rest = std::move(body);
    rest_from = done - head.size();
  }
  return WorkerResult::Sent::part;
}

// Runs the request through the application on the worker pool and resumes the session on its
// own I/O thread with the answer. An answer held in memory is written by the worker itself as
// far as the socket takes it at once: the client has it without waiting for the I/O thread,
// which is idle on this socket meanwhile (the session waits, with no operation pending on it)
// and only writes what did not fit.
template <class Token>
auto handle_on_workers(Connection& c, Request& request, bool keep_alive, Token&& token) {
  return asio::async_initiate<Token, void(WorkerResult)>(
      [&c, &request, keep_alive](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        const int fd = c.stream.socket().native_handle();
        ServerCore& core = c.core;
        const bool only_computes = core.app.only_computes(request);
        core.pool->submit([&core, &request, h, executor, fd, keep_alive]() mutable {
          WorkerResult result;
          result.response = core.app.handle(request);
          result.keep_alive = keep_alive && !core.stopping.load();
          if (sendable_by_worker(request, result.response)) {
            const int status = result.response.status;
            auto message = body_message(result.response, result.keep_alive);
            std::ostringstream head_out;
            head_out << message.base();  // the status line and fields, up to the blank line
            std::string head = std::move(head_out).str();
            result.response = Response(status);
            result.sent = send_now(fd, head, message.body(), result.rest, result.rest_from);
          }
          asio::post(executor, [h, result = std::move(result)]() mutable { (*h)(std::move(result)); });
        }, only_computes);
      },
      token);
}

// Errors of the HTTP parser itself (bad syntax, bad chunking), as opposed to socket errors.
bool is_parse_error(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

// Whether the peer of a connected socket has closed it (or reset it), asked without taking
// anything from the socket: bytes already sent (a pipelined next request) stay where they are,
// and a socket with such bytes waiting counts as still there.
bool peer_has_closed(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// After an error answer the unread rest of the body may still be arriving; closing at once
// would reset the connection and could destroy the answer before the client read it. So the
// sending side is shut, and what still comes is read and dropped for a short while.
asio::awaitable<void> linger_close(Connection& c) {
  boost::system::error_code ec;
  c.stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  c.stream.expires_after(std::chrono::seconds(2));
  std::size_t drained = 0;
  std::vector<char> scratch(16 * 1024);
  while (drained < (16u << 20)) {
    auto [rec, n] = co_await c.stream.async_read_some(asio::buffer(scratch), use_tuple);
    if (rec) break;
    drained += n;
  }
  c.stream.socket().close(ec);
}

asio::awaitable<bool> write_message(Connection& c, auto& message) {
  c.stream.expires_after(c.core.options.read_timeout);
  auto [ec, n] = co_await http::async_write(c.stream, message, use_tuple);
  co_return !ec;
}

// Writes an answer built by the layer itself (errors before the handler ran).
asio::awaitable<bool> write_simple(Connection& c, int status, std::string_view content_type,
                                   std::string body, bool keep_alive) {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, bsv(content_type));
  res.body() = std::move(body);
  res.keep_alive(keep_alive);
  res.prepare_payload();
  co_return co_await write_message(c, res);
}

asio::awaitable<bool> write_error(Connection& c, int status, std::string_view detail, bool keep_alive) {
  Json body = Json::object();
  body["detail"] = detail;
  co_return co_await write_simple(c, status, "application/json", body.dump(), keep_alive);
}

// A failure of the layer itself while it read the request: answered with the request's id and
// logged with it, as the handlers' failures are (request_id.hpp).
asio::awaitable<bool> write_server_failure(Connection& c, const Request& req, int status, std::string_view detail) {
  Response r = Response::error(status, std::string(detail));
  mark_server_failure(req, r);
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "application/json");
  res.set("x-request-id", req.id());
  res.body() = std::move(r.body);
  res.keep_alive(false);
  res.prepare_payload();
  co_return co_await write_message(c, res);
}

// Streams a response: header, then chunks from the producer until it returns or the client
// leaves. The connection closes afterwards.
asio::awaitable<void> write_stream(std::shared_ptr<Connection> conn, Response& r, bool head) {
  Connection& c = *conn;
  http::response<http::empty_body> res{static_cast<http::status>(r.status), 11};
  copy_headers(res, r);
  res.keep_alive(false);
  if (head) {
    co_await write_message(c, res);
    co_return;
  }
  res.chunked(true);
  http::response_serializer<http::empty_body> sr{res};
  c.stream.expires_after(c.core.options.read_timeout);
  auto [hec, hn] = co_await http::async_write_header(c.stream, sr, use_tuple);
  if (hec) co_return;
  c.stream.expires_never();

  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<StreamState>(conn, executor);
  if (auto type = r.headers.get("content-type")) state->event_stream = type->starts_with("text/event-stream");
  asio::steady_timer wake(executor, asio::steady_timer::time_point::max());
  state->set_waiter(&wake);

  // A read stays pending for the whole stream: it completes at once when the client closes or
  // resets the connection, which is how a departed client is noticed while the producer idles.
  auto scratch = std::make_shared<std::array<char, 512>>();
  auto watch = std::make_shared<std::function<void()>>();
  *watch = [conn, state, scratch, weak_watch = std::weak_ptr<std::function<void()>>(watch)] {
    conn->stream.socket().async_read_some(
        asio::buffer(*scratch), [state, weak_watch](boost::system::error_code ec, std::size_t) {
          if (ec) {
            state->mark_disconnected();
            return;
          }
          if (auto w = weak_watch.lock()) (*w)();  // bytes sent by the client are ignored
        });
  };
  (*watch)();

  c.core.start_producer(state, std::move(r.producer));
  while (!state->finished() && !state->socket_gone() && !state->said_last_words()) {
    wake.expires_at(asio::steady_timer::time_point::max());
    co_await wake.async_wait(use_tuple);
  }
  state->close();
  if (!state->socket_gone()) {
    static constexpr char kLast[] = "0\r\n\r\n";
    c.stream.expires_after(c.core.options.read_timeout);
    co_await asio::async_write(c.stream.socket(), asio::buffer(kLast, 5), use_tuple);
  }
  boost::system::error_code ec;
  c.stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  c.stream.socket().close(ec);
  watch.reset();
}

asio::awaitable<bool> write_response(std::shared_ptr<Connection> conn, const Request& req,
                                     Response& r, bool keep_alive) {
  Connection& c = *conn;
  const bool head = req.method == "HEAD";
  if (r.kind == Response::Kind::Stream) {
    co_await write_stream(conn, r, head);
    co_return false;
  }
  if (r.kind == Response::Kind::File && r.file && !head && !body_forbidden(r.status)) {
    http::response<http::file_body> res{static_cast<http::status>(r.status), 11};
    copy_headers(res, r);
    beast::file f;
    int fd = ::dup(r.file->fd);
    if (fd < 0) co_return false;
    f.native_handle(fd);
    boost::system::error_code ec;
    res.body().reset(std::move(f), ec);
    if (ec) co_return false;
    res.keep_alive(keep_alive);
    res.content_length(r.file->size);
    co_return co_await write_message(c, res);
  }
  if (head || body_forbidden(r.status)) {
    http::response<http::empty_body> res{static_cast<http::status>(r.status), 11};
    copy_headers(res, r);
    res.keep_alive(keep_alive);
    if (!body_forbidden(r.status)) {
      res.content_length(r.kind == Response::Kind::File && r.file ? r.file->size : r.body.size());
    }
    co_return co_await write_message(c, res);
  }
  auto res = body_message(r, keep_alive);
  co_return co_await write_message(c, res);
}

struct BodyOutcome {
  bool ok = true;          // body read (or none)
  int status = 0;          // when !ok and an answer is due: its status and detail
  std::string detail;
};

// Reads a multipart body chunk by chunk into the streaming form parser.
asio::awaitable<BodyOutcome> read_multipart(Connection& c, http::request_parser<http::empty_body>& header,
                                            Request& req, const App::BodyPolicy& policy,
                                            std::string boundary) {
  http::request_parser<http::buffer_body> p{std::move(header)};
  p.body_limit(boost::none);  // the form parser counts the bytes itself
  std::vector<char> buf(64 * 1024);
  BodyOutcome out;
  try {
    MultipartParser parser(std::move(boundary), policy.multipart, policy.upload_dir);
    while (!p.is_done()) {
      p.get().body().data = buf.data();
      p.get().body().size = buf.size();
      c.stream.expires_after(c.core.options.read_timeout);
      auto [ec, n] = co_await http::async_read(c.stream, c.buffer, p, use_tuple);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) {
        out.ok = false;
        if (is_parse_error(ec) && ec != http::error::partial_message) {
          out.status = 400;
          out.detail = "Bad Request";
        }
        co_return out;
      }
      parser.feed(std::string_view(buf.data(), buf.size() - p.get().body().size));
    }
    req.set_form(parser.finish());
  } catch (const HttpError& e) {
    out.ok = false;
    out.status = e.status;
    out.detail = e.detail.is_string() ? e.detail.get<std::string>() : e.detail.dump();
  } catch (const std::exception& e) {
    web_log().error("Reading a form body failed: {}", e.what());
    out.ok = false;
    out.status = 500;
    out.detail = "Internal Server Error";
  }
  co_return out;
}

asio::awaitable<BodyOutcome> read_plain_body(Connection& c, http::request_parser<http::empty_body>& header,
                                             Request& req, std::size_t limit) {
  http::request_parser<http::string_body> p{std::move(header)};
  p.body_limit(limit);
  c.stream.expires_after(c.core.options.read_timeout);
  auto [ec, n] = co_await http::async_read(c.stream, c.buffer, p, use_tuple);
  BodyOutcome out;
  if (ec == http::error::body_limit) {
    out = {false, 413, "Request body too large"};
  } else if (ec && is_parse_error(ec) && ec != http::error::partial_message) {
    out = {false, 400, "Bad Request"};
  } else if (ec) {
    out.ok = false;  // the client went away or timed out: nothing to answer
  } else {
    req.body = std::move(p.get().body());
  }
  co_return out;
}

// Writes the body to an unnamed file as it arrives, so that a body of a hundred megabytes costs
// the server a 64 KiB buffer instead of its size in memory.
asio::awaitable<BodyOutcome> read_spooled_body(Connection& c, http::request_parser<http::empty_body>& header,
                                               Request& req, const App::BodyPolicy& policy) {
  http::request_parser<http::buffer_body> p{std::move(header)};
  p.body_limit(policy.limit);
  std::vector<char> buf(64 * 1024);
  BodyOutcome out;
  const BodyOutcome failed{false, 500, "Internal Server Error"};
  std::shared_ptr<SpooledBody> spooled;
  try {
    spooled = SpooledBody::create(policy.upload_dir);
  } catch (const std::exception& e) {
    web_log().error("Spooling a request body failed: {}", e.what());
  }
  if (!spooled) co_return failed;
  while (!p.is_done()) {
    p.get().body().data = buf.data();
    p.get().body().size = buf.size();
    c.stream.expires_after(c.core.options.read_timeout);
    auto [ec, n] = co_await http::async_read(c.stream, c.buffer, p, use_tuple);
    if (ec == http::error::need_buffer) ec = {};
    if (ec == http::error::body_limit) co_return BodyOutcome{false, 413, "Request body too large"};
    if (ec) {
      out.ok = false;
      if (is_parse_error(ec) && ec != http::error::partial_message) {
        out.status = 400;
        out.detail = "Bad Request";
      }
      co_return out;  // else the client went away or timed out: nothing to answer
    }
    bool written = false;
    try {
      spooled->append(std::string_view(buf.data(), buf.size() - p.get().body().size));
      written = true;
    } catch (const std::exception& e) {
      web_log().error("Spooling a request body failed: {}", e.what());  // a full disk
    }
    if (!written) co_return failed;
  }
  req.set_spooled_body(std::move(spooled));
  co_return out;
}

void log_access(const Connection& c, const Request& req, int status) {
  web_log().info("{}:{} - \"{} {} HTTP/1.1\" {}", c.remote_address, c.remote_port, req.method,
                 req.target, status);
}

}  // namespace connection_session

Connection::Connection(tcp::socket socket, ServerCore& server_core)
    : stream(std::move(socket)), core(server_core) {
  boost::system::error_code ec;
  auto ep = stream.socket().remote_endpoint(ec);
  if (!ec) {
    remote_address = ep.address().to_string();
    remote_port = ep.port();
  }
  auto local = stream.socket().local_endpoint(ec);
  if (!ec) {
    local_address = local.address().to_string();
    local_port = local.port();
  }
}

asio::awaitable<void> run_session(std::shared_ptr<Connection> conn) {
  Connection& c = *conn;
  ServerCore& core = c.core;
  c.buffer.max_size(core.options.header_limit + (1u << 20));
  bool answered_any = false;
  for (;;) {
    http::request_parser<http::empty_body> header;
    header.header_limit(static_cast<std::uint32_t>(core.options.header_limit));
    header.eager(false);
    // Body limits are the route's, checked below; Beast's own default (1 MiB) would refuse a
    // large announced length as a parse error before the route is known.
    header.body_limit(boost::none);

    c.idle = c.buffer.size() == 0;
    // A connection made while the server stops gets its first request answered (503).
    if (core.stopping.load() && answered_any) break;
    answered_any = true;
    c.stream.expires_after(core.options.keep_alive_timeout);
    auto [ec, n] = co_await http::async_read_header(c.stream, c.buffer, header, use_tuple);
    c.idle = false;
    if (ec) {
      if (ec == http::error::end_of_stream || ec == asio::error::eof ||
          ec == asio::error::operation_aborted || ec == beast::error::timeout ||
          ec == asio::error::connection_reset) {
        break;
      }
      if (ec == http::error::header_limit) {
        co_await write_error(c, 431, "Request Header Fields Too Large", false);
      } else if (is_parse_error(ec)) {
        co_await write_simple(c, 400, "text/plain; charset=utf-8", "Invalid HTTP request received.", false);
      }
      co_await linger_close(c);
      co_return;
    }

    auto& h = header.get();
    Request req = Request::from_target(std::string(ssv(h.method_string())), std::string(ssv(h.target())));
    if (req.raw_path.empty() || req.raw_path.front() != '/') {
      // Absolute-form or asterisk targets are not served.
      co_await write_simple(c, 400, "text/plain; charset=utf-8", "Invalid HTTP request received.", false);
      co_await linger_close(c);
      co_return;
    }
    req.headers.reserve(static_cast<std::size_t>(std::distance(h.begin(), h.end())));
    for (const auto& f : h) req.headers.add(std::string(ssv(f.name_string())), std::string(ssv(f.value())));
    req.remote_address = c.remote_address;
    req.remote_port = c.remote_port;
    req.local_address = c.local_address;
    req.local_port = c.local_port;
    bool keep_alive = h.keep_alive();

    core.app.route(req);
    // Counted until the loop comes round again (or leaves): what a stop reports and waits for.
    const RequestInFlight in_flight(core.requests_in_flight);
    auto length = header.content_length();
    bool has_body = length ? *length > 0 : header.chunked();
    if (core.stopping.load() && !c.internal) {
      // A stopping server takes no new work; its own helpers still reach it internally.
      Response refused = Response::error(503, "The server is stopping");
      refused.headers.add("retry-after", "5");
      co_await write_response(conn, req, refused, false);
      if (!has_body) break;
      co_await linger_close(c);
      co_return;
    }
    if (has_body) {
      // Asked only of a request that has a body: the policy names the route's upload folder,
      // which is looked up on disk.
      const App::BodyPolicy policy = core.app.body_policy(req);
      if (length && *length > policy.limit) {
        co_await write_error(c, 413, "Request body too large", false);
        co_await linger_close(c);
        co_return;
      }
      if (auto expect = req.header("expect"); expect && iequals(*expect, "100-continue")) {
        static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [wec, wn] = co_await asio::async_write(c.stream, asio::buffer(kContinue, sizeof kContinue - 1), use_tuple);
        if (wec) break;
      }
      auto content_type = req.header("content-type");
      BodyOutcome outcome;
      if (content_type && is_multipart_form(*content_type)) {
        auto boundary = multipart_boundary(*content_type);
        if (!boundary) {
          outcome = {false, 400, "Malformed multipart body: missing boundary"};
        } else {
          outcome = co_await read_multipart(c, header, req, policy, std::move(*boundary));
        }
      } else if (policy.spool_body) {
        outcome = co_await read_spooled_body(c, header, req, policy);
      } else {
        outcome = co_await read_plain_body(c, header, req, policy.limit);
      }
      if (!outcome.ok) {
        if (outcome.status >= 500) {
          co_await write_server_failure(c, req, outcome.status, outcome.detail);
          co_await linger_close(c);
        } else if (outcome.status) {
          co_await write_error(c, outcome.status, outcome.detail, false);
          co_await linger_close(c);
        }
        co_return;
      }
    }

    // (No co_await inside a conditional expression: GCC 12 mishandles its temporaries.)
    if (core.app.runs_on_io_thread(req)) {
      Response response = core.app.handle(req);
      if (core.options.access_log) log_access(c, req, response.status);
      if (response.abandoned) break;
      if (core.stopping.load()) keep_alive = false;
      bool ok = co_await write_response(conn, req, response, keep_alive);
      if (!ok || !keep_alive) break;
      continue;
    }
    // The session waits without reading while the handler runs, so the handler may look at
    // the socket itself to learn whether its client is still there.
    req.set_disconnect_probe([fd = c.stream.socket().native_handle()] { return peer_has_closed(fd); });
    WorkerResult result = co_await handle_on_workers(c, req, keep_alive, asio::use_awaitable);
    req.set_disconnect_probe(nullptr);
    if (core.options.access_log) log_access(c, req, result.response.status);
    if (result.response.abandoned) break;
    keep_alive = result.keep_alive;
    if (result.sent == WorkerResult::Sent::failed) break;
    if (result.sent == WorkerResult::Sent::part) {
      c.stream.expires_after(core.options.read_timeout);
      auto [wec, wn] = co_await asio::async_write(c.stream, asio::buffer(result.rest.data() + result.rest_from, result.rest.size() - result.rest_from), use_tuple);
      if (wec) break;
    } else if (result.sent == WorkerResult::Sent::no) {
      if (core.stopping.load()) keep_alive = false;
      bool ok = co_await write_response(conn, req, result.response, keep_alive);
      if (!ok) break;
    }
    if (!keep_alive) break;
  }
  boost::system::error_code ec;
  c.stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  c.stream.socket().close(ec);
}

}  // namespace qv::web::detail
