#pragma once
// Streamed answers (event streams, long downloads). The producer runs on its own thread, not on
// the worker pool, so a thousand open streams never starve plain requests. It writes through a
// StreamWriter, which tells when the client has gone away.
#include <chrono>
#include <functional>
#include <string_view>

namespace qv::web {

class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // Sends the bytes as one chunk and waits until the socket took them. Returns false once the
  // client is gone (or the server is shutting down); the producer should then return.
  virtual bool write(std::string_view data) = 0;
  // True once the client closed the connection; noticed at once, also while nothing is written.
  virtual bool disconnected() const noexcept = 0;
  // Sleeps until the client leaves or the time has passed; returns disconnected(). Lets an idle
  // producer wait without polling.
  virtual bool wait_disconnected(std::chrono::milliseconds timeout) = 0;
};

using StreamProducer = std::function<void(StreamWriter&)>;

}  // namespace qv::web
