// The pulled form of GenerationStream: next() drives the call on the consumer's thread.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "llm/generation_stream.hpp"

namespace qv::llm {

namespace {

// The event buffer of the last pulled stream that ended on this thread, empty but with its
// capacity: a stream that follows another (the calls of a batch, one chat turn after another)
// fills that buffer instead of growing a new one, which would move every event it holds each
// time it grows. Only a buffer of ordinary size is kept (one network pump's events).
constexpr size_t KEPT_EVENT_CAPACITY = 1024;

// Set when the thread's spare buffer has been destroyed at the thread's end; a plain flag, so a
// stream ended later still (by another object's destructor) can read it and keep nothing.
thread_local bool spare_gone = false;

struct SpareEvents {
  std::vector<StreamEvent> events;
  ~SpareEvents() { spare_gone = true; }
};

std::vector<StreamEvent>* spare_events() {
  if (spare_gone) return nullptr;
  thread_local SpareEvents spare;
  return &spare.events;
}

class PulledSource final : public GenerationStream::Source, public EventSink {
 public:
  explicit PulledSource(std::unique_ptr<PulledCall> call) : call_(std::move(call)) {
    if (std::vector<StreamEvent>* spare = spare_events()) events_.swap(*spare);
  }
  ~PulledSource() override {
    events_.clear();
    std::vector<StreamEvent>* spare = spare_events();
    if (spare && events_.capacity() <= KEPT_EVENT_CAPACITY && events_.capacity() > spare->capacity()) spare->swap(events_);
  }
  PulledSource(const PulledSource&) = delete;
  PulledSource& operator=(const PulledSource&) = delete;

  bool push(StreamEvent&& event) override {
    if (closed_) return false;
    events_.push_back(std::move(event));
    return true;
  }
  bool closed() const override { return closed_; }

  std::optional<StreamEvent> next() override {
    if (closed_) return std::nullopt;
    if (next_event_ < events_.size()) return std::move(events_[next_event_++]);
    // The buffer is reused from one network read to the next: no event allocates.
    events_.clear();
    next_event_ = 0;
    while (events_.empty() && !over_) {
      {
        std::lock_guard lock(mutex_);
        if (closed_) return std::nullopt;
        advancing_ = true;
      }
      try {
        over_ = !call_->advance(*this);
      } catch (...) {
        failure_ = std::current_exception();
        over_ = true;
      }
      {
        std::lock_guard lock(mutex_);
        advancing_ = false;
        // What the call holds (the request, the connection) goes as soon as it is over.
        if (over_) call_.reset();
      }
      idle_.notify_all();
      if (closed_) return std::nullopt;
    }
    if (next_event_ < events_.size()) return std::move(events_[next_event_++]);
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::nullopt;
  }

  void close() override {
    std::unique_lock lock(mutex_);
    closed_ = true;
    if (advancing_) {
      // next() is running on another thread: it stops the call and returns, and the call is
      // ended here once it has.
      call_->interrupt();
      idle_.wait(lock, [&] { return !advancing_; });
    }
    call_.reset();
  }

 private:
  std::unique_ptr<PulledCall> call_;  // guarded by mutex_ against close() from another thread
  // Consumer side only.
  std::vector<StreamEvent> events_;
  size_t next_event_ = 0;
  bool over_ = false;
  std::exception_ptr failure_;

  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  bool advancing_ = false;  // next() is inside the call
};

}  // namespace

GenerationStream GenerationStream::pulled(std::unique_ptr<PulledCall> call) {
  return GenerationStream(std::make_shared<PulledSource>(std::move(call)));
}

}  // namespace qv::llm
