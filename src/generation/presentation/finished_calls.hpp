#pragma once
// Counts calls of one batch as they finish, so the thread that started them can report each one
// as it lands instead of waiting for the slowest of the batch. The calls only bump the count; the
// reporting (a database write) stays on the waiting thread, which owns the session.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qv::generation {

class FinishedCalls {
 public:
  struct Counts {
    std::size_t ended = 0;      // with a value or with a failure
    std::size_t succeeded = 0;  // with a value
  };

  // Called by a call when it ends.
  void finish(bool succeeded) {
    {
      std::lock_guard lock(mutex_);
      ++counts_.ended;
      if (succeeded) ++counts_.succeeded;
    }
    changed_.notify_all();
  }

  // Blocks until more than `ended` calls have ended.
  Counts wait_beyond(std::size_t ended) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return counts_.ended > ended; });
    return counts_;
  }

  // Ends a call's count on every way out of it, a throw included; a call that got its value
  // says so with succeeded() before it returns.
  class Guard {
   public:
    explicit Guard(FinishedCalls& calls) : calls_(calls) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { calls_.finish(succeeded_); }
    void succeeded() { succeeded_ = true; }

   private:
    FinishedCalls& calls_;
    bool succeeded_ = false;
  };

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Counts counts_;
};

}  // namespace qv::generation
