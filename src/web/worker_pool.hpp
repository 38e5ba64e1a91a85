#pragma once
// A fixed set of threads running queued tasks first in, first out. Handlers run here as plain
// blocking code so that database, file and model work never holds up the I/O threads.
//
// A task may say that it only computes (it waits on nothing: reads of an SQLite file, an answer
// built in memory). At most `compute_slots` such tasks run at once, the others wait their turn
// in the queue while tasks that may block pass them. The pool is twice the cores so that
// handlers waiting on the network do not leave cores idle; were computing tasks as many as the
// threads, each core would be shared by two of them in time slices, and a request caught at the
// end of one would wait a whole slice of the other: the tail of a list's latency twice its median.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::web {

class WorkerPool {
 public:
  // threads and compute_slots of 0 or less: default_size() and the usable cores.
  explicit WorkerPool(int threads, int compute_slots = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task, bool only_computes = false);
  // Runs what is queued, then joins the threads. Idempotent.
  void stop();
  static int default_size();
  // True on a thread of some worker pool.
  static bool on_worker_thread() noexcept;

 private:
  struct Queued {
    std::function<void()> task;
    std::uint64_t order = 0;
  };

  void loop();
  bool may_start_computing() const { return !computing_.empty() && computing_running_ < compute_slots_; }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Queued> queue_;      // tasks that may block
  std::deque<Queued> computing_;  // tasks that only compute
  int computing_running_ = 0;
  int compute_slots_ = 1;
  std::uint64_t next_order_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qv::web
