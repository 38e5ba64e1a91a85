#pragma once
// A closable iterator over the events of one streamed model call.
//
// The provider call runs on a thread of its own (the HTTP client delivers the body through
// callbacks; the thread is one kept from an earlier stream when one is idle) and hands the
// events over a queue, those of one network read together; next() takes them in order. Closing the stream
// makes the producer's next push() fail, and the adapter then returns false from its HTTP
// callback, which aborts the transfer. Because the HTTP client looks at that answer only when a
// chunk arrives, close() returns once the next chunk (or the transfer's time-out) has come.
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "llm/generation.hpp"

namespace qv::llm {

// Where a producer puts its events. push() answers false once the consumer has closed the
// stream; the producer must then stop the provider call.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual bool push(StreamEvent event) = 0;
  virtual bool closed() const = 0;
  // Between hold() and release() pushed events wait and the consumer is woken once, at
  // release(): a producer that turns one network read into many events uses this so a stream
  // of small deltas does not cost a thread wake-up per event.
  virtual void hold() {}
  virtual void release() {}
};

class GenerationStream {
 public:
  // Runs `producer` on a thread of its own. An exception it throws is raised by next() after the
  // events pushed before it, unless the stream was closed.
  using Producer = std::function<void(EventSink&)>;
  static GenerationStream start(Producer producer);

  GenerationStream(GenerationStream&&) noexcept;
  GenerationStream& operator=(GenerationStream&&) noexcept;
  GenerationStream(const GenerationStream&) = delete;
  GenerationStream& operator=(const GenerationStream&) = delete;
  ~GenerationStream();  // closes

  // The next event, waiting for it; none once the stream has ended or was closed.
  std::optional<StreamEvent> next();
  // Stops the provider call and waits until its transfer has ended. Safe to call twice.
  void close();

 private:
  struct State;
  explicit GenerationStream(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace qv::llm
