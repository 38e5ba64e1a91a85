#pragma once
// A closable iterator over the events of one streamed model call, in one of two forms.
//
// A pulled call (the provider adapters) runs on the consumer's own thread: next() moves the
// call on when it has no event left, reading the network itself, so no event and no wake-up
// passes between threads. Closing it, from any thread, interrupts a next() waiting for the
// network and closes the connection before close() returns.
//
// A producer (start()) runs on a thread of its own, one kept from an earlier stream when one
// is idle, and hands the events over a queue, those of one network read together. Closing the
// stream makes the producer's next push() fail; a producer reading an HTTP body then returns
// false from its callback, which aborts the transfer.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "llm/generation.hpp"

namespace qv::llm {

// Where a producer puts its events. push() answers false once the consumer has closed the
// stream; the producer must then stop the provider call.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual bool push(StreamEvent&& event) = 0;
  // A content event of `text`. A sink that keeps events until they are taken may keep the text
  // alone and build the event where it hands it out: most events of a long answer are these.
  virtual bool push_content(std::string_view text) { return push(ContentEvent{std::string(text)}); }
  virtual bool closed() const = 0;
  // Between hold() and release() pushed events wait and the consumer is woken once, at
  // release(): a producer that turns one network read into many events uses this so a stream
  // of small deltas does not cost a thread wake-up per event.
  virtual void hold() {}
  virtual void release() {}
};

// A streamed call driven by the consumer's thread (GenerationStream::pulled).
class PulledCall {
 public:
  virtual ~PulledCall() = default;
  // Moves the call on, pushing the events it found into `sink`; false once the call is over
  // (its last events pushed). An exception is raised by next() after the events pushed before
  // it, unless the stream was closed.
  virtual bool advance(EventSink& sink) = 0;
  // Called from another thread while advance() may run: it is to return soon, and the call
  // is to stop. Destroying the call ends what is left of it.
  virtual void interrupt() = 0;
};

class GenerationStream {
 public:
  // A call that next() drives on the consumer's own thread.
  static GenerationStream pulled(std::unique_ptr<PulledCall> call);

  // Runs `producer` on a thread of its own. An exception it throws is raised by next() after the
  // events pushed before it, unless the stream was closed.
  using Producer = std::function<void(EventSink&)>;
  static GenerationStream start(Producer producer);

  GenerationStream(GenerationStream&&) noexcept;
  GenerationStream& operator=(GenerationStream&&) noexcept;
  GenerationStream(const GenerationStream&) = delete;
  GenerationStream& operator=(const GenerationStream&) = delete;
  ~GenerationStream();  // closes

  // The next event, waiting for it; none once the stream has ended or was closed. Inline: it is
  // called once per event, and the call through the source is all it does.
  std::optional<StreamEvent> next() { return state_ ? state_->next() : std::nullopt; }
  // Stops the provider call and waits until its transfer has ended. Safe to call twice.
  void close();

  // What the two forms have in common.
  class Source {
   public:
    virtual ~Source() = default;
    virtual std::optional<StreamEvent> next() = 0;
    virtual void close() = 0;
  };

 private:
  explicit GenerationStream(std::shared_ptr<Source> source);
  std::shared_ptr<Source> state_;
};

}  // namespace qv::llm
