#include "llm/generation_stream.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <vector>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

#include "core/owner/owner_context.hpp"

namespace qv::llm {

namespace {

// Threads that ran a stream's producer and wait a while for the next one. Starting a thread
// costs a stack mapping and its first page faults each time, which for a short stream is more
// than reading it; streams that follow one another (a batch of slide calls, a chat turn after
// another) reuse the threads. A thread left idle for IDLE_LIFETIME ends.
class ProducerThreads {
 public:
  static ProducerThreads& instance() {
    // Never destroyed: idle threads may still be waiting on it while the process exits.
    static auto* threads = new ProducerThreads;
    return *threads;
  }

  void run(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (idle_ > 0) {
        --idle_;  // that waiting thread takes this job
        jobs_.push_back(std::move(job));
        ready_.notify_one();
        return;
      }
    }
    std::thread([this, job = std::move(job)]() mutable { loop(std::move(job)); }).detach();
  }

 private:
  static constexpr auto IDLE_LIFETIME = std::chrono::seconds(30);

  void loop(std::function<void()> job) {
    for (;;) {
      {
        // Each job starts with no owner, as on a new thread; the job sets its own.
        core::OwnerScope no_owner(std::nullopt, false);
        job();
      }
      job = nullptr;
      std::unique_lock lock(mutex_);
      ++idle_;
      if (!ready_.wait_for(lock, IDLE_LIFETIME, [&] { return !jobs_.empty(); })) {
        --idle_;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  int idle_ = 0;  // waiting threads not yet promised a job
};

// A producer on a pooled thread, its events handed over a queue.
struct ThreadedSource final : GenerationStream::Source, EventSink {
  std::mutex mutex;
  std::condition_variable ready;
  // Vectors, not deques, handed between the two sides by swapping: their buffers are reused
  // from batch to batch, so a stream allocates nothing per event on either side (memory freed
  // on the other thread also takes the allocator's lock).
  std::vector<StreamEvent> queue;
  std::vector<StreamEvent> taken;  // consumer side only: events moved out of `queue` in one go
  size_t taken_next = 0;           // consumer side only: the next event of `taken`
  std::vector<StreamEvent> held;   // producer side only: events pushed between hold() and release()
  std::exception_ptr failure;
  bool finished = false;  // the producer returned (or threw) and its captures are gone
  std::atomic<bool> is_closed{false};
  std::atomic<std::thread::id> producer_thread{};

  // True while next() sleeps on `ready`. A producer faster than its consumer then wakes it
  // once per batch rather than once per event: each wake-up is a system call, and a stream of
  // a thousand small deltas would otherwise cost as many.
  bool consumer_waiting = false;
  bool holding = false;  // producer side only

  bool push(StreamEvent&& event) override {
    if (is_closed) return false;
    if (holding) {
      // Handed over at release(), under one lock for the whole network read.
      held.push_back(std::move(event));
      return true;
    }
    bool wake;
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(event));
      wake = consumer_waiting;
    }
    if (wake) ready.notify_all();
    return true;
  }
  void hold() override { holding = true; }
  void release() override {
    holding = false;
    if (held.empty()) return;
    bool wake;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) std::swap(queue, held);
      else std::move(held.begin(), held.end(), std::back_inserter(queue));
      wake = consumer_waiting;
    }
    held.clear();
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

  std::optional<StreamEvent> next() override {
    if (is_closed) return std::nullopt;
    // Events are taken from the shared queue a batch at a time, so the producer and the consumer
    // meet on the lock once per batch rather than once per event.
    if (taken_next < taken.size()) return std::move(taken[taken_next++]);
    std::unique_lock lock(mutex);
    const auto has_work = [&] { return !queue.empty() || finished || is_closed; };
    if (!has_work()) {
      consumer_waiting = true;
      ready.wait(lock, has_work);
      consumer_waiting = false;
    }
    if (is_closed) return std::nullopt;
    if (!queue.empty()) {
      taken.clear();
      std::swap(queue, taken);
      taken_next = 1;
      return std::move(taken.front());
    }
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
    return std::nullopt;
  }

  void close() override {
    std::unique_lock lock(mutex);
    // Under the lock, so a next() waiting on another thread cannot miss the wake-up.
    is_closed = true;
    ready.notify_all();
    // Waits until the transfer has ended, unless the producer itself closes its stream.
    if (producer_thread != std::this_thread::get_id())
      ready.wait(lock, [&] { return finished; });
  }
};

}  // namespace

GenerationStream GenerationStream::start(Producer producer) {
  auto state = std::make_shared<ThreadedSource>();
  ProducerThreads::instance().run([state, producer = std::move(producer)]() mutable {
    state->producer_thread = std::this_thread::get_id();
    std::exception_ptr error;
    try {
      producer(*state);
    } catch (...) {
      error = std::current_exception();
    }
    // What the producer holds (the request, the provider's connection) is released before the
    // stream counts as finished, as it was when the producer's thread ended.
    producer = nullptr;
    state->release();
    state->finish(std::move(error));
  });
  return GenerationStream(std::move(state));
}

GenerationStream::GenerationStream(std::shared_ptr<Source> source) : state_(std::move(source)) {}

GenerationStream::GenerationStream(GenerationStream&&) noexcept = default;

GenerationStream& GenerationStream::operator=(GenerationStream&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

GenerationStream::~GenerationStream() { close(); }

void GenerationStream::close() {
  if (state_) state_->close();
}

}  // namespace qv::llm
