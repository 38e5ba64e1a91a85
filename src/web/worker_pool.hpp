#pragma once
// A set of threads running queued tasks first in, first out. Handlers run here as plain
// blocking code so that database, file and model work never holds up the I/O threads.
//
// A task may say that it only computes (it waits on nothing: reads of an SQLite file, an answer
// built in memory). At most `compute_slots` such tasks run at once, the others wait their turn
// in the queue while tasks that may block pass them. The pool is twice the cores so that
// handlers waiting on the network do not leave cores idle; were computing tasks as many as the
// threads, each core would be shared by two of them in time slices, and a request caught at the
// end of one would wait a whole slice of the other: the tail of a list's latency twice its median.
//
// Long waits on the outside (a model, a picture server, the export runner, a child program, a
// slot of a per-user limit) are declared with util::BlockingSection. While a task is inside one
// the pool starts a substitute thread, so `threads` of them are always free to take the next
// request: exports, generations and sign-ins waiting on the password-hash pool never hold the
// capacity that status, lists, reads and the export runner's own reads back into the server need.
// A substitute leaves once the task it stood in for is back and the pool has a thread too many.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "util/blocking_section.hpp"

namespace qv::web {

class WorkerPool final : private util::BlockingHandler {
 public:
  // threads and compute_slots of 0 or less: default_size() and the usable cores.
  // `max_substitutes`: at most this many threads beyond `threads` stand in for waiting tasks.
  explicit WorkerPool(int threads, int compute_slots = 0, int max_substitutes = 1024);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task, bool only_computes = false);
  // Runs what is queued, then waits for every thread to end. Idempotent.
  void stop();
  // The same, waiting no longer than `until`; false when threads were still running then (a
  // later stop() waits for them).
  bool stop_until(std::chrono::steady_clock::time_point until);
  static int default_size();
  // True on a thread of some worker pool.
  static bool on_worker_thread() noexcept;

  struct Counts {
    int threads = 0;   // alive, substitutes included
    int waiting = 0;   // tasks inside a blocking section
    int queued = 0;    // tasks not started
  };
  Counts counts();

 private:
  struct Queued {
    std::function<void()> task;
    std::uint64_t order = 0;
  };

  void loop();
  void start_thread_locked();
  void begin_blocking() noexcept override;
  void end_blocking() noexcept override;
  bool may_start_computing() const { return !computing_.empty() && computing_running_ < compute_slots_; }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable all_ended_;
  std::deque<Queued> queue_;      // tasks that may block
  std::deque<Queued> computing_;  // tasks that only compute
  int computing_running_ = 0;
  int compute_slots_ = 1;
  int size_ = 1;         // threads free for new tasks, not counting those in a blocking section
  int max_threads_ = 1;  // size_ and the substitutes at most
  int alive_ = 0;
  int blocked_ = 0;
  std::uint64_t next_order_ = 0;
  bool stopping_ = false;
};

}  // namespace qv::web
