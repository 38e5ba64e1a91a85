#pragma once
// A streamed HTTP transfer driven by its caller: nothing happens between calls, and the
// callbacks run inside them, on the caller's thread. A reader that turns the body into events
// can so read the network itself, with no second thread and no hand-over between threads.
// The caller's `cancelled` predicate is asked between network events (at least every 50 ms
// while nothing arrives), and wake() lets another thread cut a wait short.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/net/http_client.hpp"

namespace qv::core::net {

class PumpedHttpTransfer {
 public:
  using OnHeaders = std::function<bool(const HttpResponse&)>;
  using OnData = std::function<bool(std::string_view)>;

  // Sets the transfer up; nothing goes out before the first call. `request` must outlive the
  // transfer. on_headers gets the status and headers once, on_data each body chunk; returning
  // false from either aborts the transfer. Throws HttpClientError for a URL that is not http(s).
  // With `bytes_per_pump` (0: no bound) each pump() hands on_data what libcurl can read without
  // waiting, up to that many bytes (the last chunk, at most 16 KiB, may go past it), and send()
  // none: the transfer pauses in between and reads the socket no further, so a reader that
  // turns the body into events holds at most one pump's events however fast the peer sends.
  PumpedHttpTransfer(const HttpRequest& request, OnHeaders on_headers, OnData on_data, size_t bytes_per_pump = 0);
  // A transfer still running is aborted here, and its connection closed.
  ~PumpedHttpTransfer();
  PumpedHttpTransfer(const PumpedHttpTransfer&) = delete;
  PumpedHttpTransfer& operator=(const PumpedHttpTransfer&) = delete;

  // Runs the transfer until the request has gone out (head and body), a callback ran, or it
  // ended. A failure is kept for the next pump().
  void send();
  // Runs the transfer until at least one callback ran (true) or it has ended (false, also on
  // every later call). Throws HttpClientError when it failed ("transfer aborted" when a callback
  // or the cancel predicate stopped it; timed_out() for the request's time-outs).
  bool pump();
  // From any thread: a call waiting for the network returns to look at `cancelled` at once.
  void wake();
  // Status and headers once pump() has answered false without throwing.
  const HttpResponse& response() const;
  HttpResponse& response();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::core::net
