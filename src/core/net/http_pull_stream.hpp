#pragma once
// A streamed HTTP answer that the caller pulls from: the transfer runs on a thread of its own,
// `open` returns once the status and headers are in, and the body is then taken chunk by chunk.
// At most a small window of body bytes waits between the transfer and the reader (the transfer
// pauses while it is full), so a fast peer and a slow reader never pile the body up in memory.
// Closing (or destroying) the stream aborts the transfer at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/net/http_client.hpp"

namespace qv::core::net {

// More body than the reader allowed (read_all's limit).
class BodyTooLargeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpPullStream {
 public:
  // Starts the request. `idle_timeout` ends a transfer that receives nothing for that long
  // (the request's own `timeout` still bounds the whole transfer). Throws HttpClientError when
  // the transfer fails before its head arrived (timed_out() for the idle limit too).
  static std::unique_ptr<HttpPullStream> open(HttpRequest request, std::chrono::milliseconds idle_timeout);
  ~HttpPullStream();
  HttpPullStream(const HttpPullStream&) = delete;
  HttpPullStream& operator=(const HttpPullStream&) = delete;

  long status() const { return head_.status; }
  const HttpResponse& head() const { return head_; }

  // The next body chunk; none once the body has ended. Throws HttpClientError when the
  // transfer broke off after the head.
  std::optional<std::string> next_chunk();
  // The rest of the body; BodyTooLargeError (and the transfer aborted) beyond `limit` bytes.
  std::string read_all(std::size_t limit);
  // Aborts the transfer; later reads give the end of the body.
  void close();

 private:
  HttpPullStream() = default;
  void run(HttpRequest request, std::chrono::milliseconds idle_timeout);

  static constexpr std::size_t WINDOW_BYTES = 1u << 20;

  std::mutex mutex_;
  std::condition_variable changed_;
  HttpResponse head_;
  bool head_ready_ = false;
  bool finished_ = false;
  bool closed_ = false;
  std::optional<HttpClientError> failure_;
  std::deque<std::string> chunks_;
  std::size_t queued_bytes_ = 0;
  std::thread transfer_;
};

}  // namespace qv::core::net
