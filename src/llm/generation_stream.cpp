#include "llm/generation_stream.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace qv::llm {

struct GenerationStream::State final : EventSink {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<StreamEvent> queue;
  std::deque<StreamEvent> taken;  // consumer side only: events moved out of `queue` in one go
  std::exception_ptr failure;
  bool finished = false;
  std::atomic<bool> is_closed{false};

  // True while next() sleeps on `ready`. A producer faster than its consumer then wakes it
  // once per batch rather than once per event: each wake-up is a system call, and a stream of
  // a thousand small deltas would otherwise cost as many.
  bool consumer_waiting = false;
  bool holding = false;  // producer side only

  bool push(StreamEvent event) override {
    if (is_closed) return false;
    bool wake;
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(event));
      wake = consumer_waiting && !holding;
    }
    if (wake) ready.notify_all();
    return true;
  }
  void hold() override { holding = true; }
  void release() override {
    holding = false;
    bool wake;
    {
      std::lock_guard lock(mutex);
      wake = consumer_waiting && !queue.empty();
    }
    if (wake) ready.notify_all();
  }
  bool closed() const override { return is_closed; }

  void finish(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex);
      finished = true;
      if (!is_closed) failure = std::move(error);
    }
    ready.notify_all();
  }
};

GenerationStream GenerationStream::start(Producer producer) {
  auto state = std::make_shared<State>();
  std::thread worker([state, producer = std::move(producer)] {
    std::exception_ptr error;
    try {
      producer(*state);
    } catch (...) {
      error = std::current_exception();
    }
    state->finish(std::move(error));
  });
  return GenerationStream(std::move(state), std::move(worker));
}

GenerationStream::GenerationStream(std::shared_ptr<State> state, std::thread worker)
    : state_(std::move(state)), worker_(std::move(worker)) {}

GenerationStream::GenerationStream(GenerationStream&&) noexcept = default;

GenerationStream& GenerationStream::operator=(GenerationStream&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
    worker_ = std::move(other.worker_);
  }
  return *this;
}

GenerationStream::~GenerationStream() { close(); }

std::optional<StreamEvent> GenerationStream::next() {
  if (!state_) return std::nullopt;
  if (state_->is_closed) return std::nullopt;
  // Events are taken from the shared queue a batch at a time, so the producer and the consumer
  // meet on the lock once per batch rather than once per event.
  if (!state_->taken.empty()) {
    StreamEvent event = std::move(state_->taken.front());
    state_->taken.pop_front();
    return event;
  }
  std::unique_lock lock(state_->mutex);
  const auto ready = [&] { return !state_->queue.empty() || state_->finished || state_->is_closed; };
  if (!ready()) {
    state_->consumer_waiting = true;
    state_->ready.wait(lock, ready);
    state_->consumer_waiting = false;
  }
  if (state_->is_closed) return std::nullopt;
  if (!state_->queue.empty()) {
    std::swap(state_->queue, state_->taken);
    StreamEvent event = std::move(state_->taken.front());
    state_->taken.pop_front();
    return event;
  }
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
  return std::nullopt;
}

void GenerationStream::close() {
  if (!state_) return;
  {
    // Under the lock, so a next() waiting on another thread cannot miss the wake-up.
    std::lock_guard lock(state_->mutex);
    state_->is_closed = true;
  }
  state_->ready.notify_all();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

}  // namespace qv::llm
