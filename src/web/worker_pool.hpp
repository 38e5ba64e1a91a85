#pragma once
// A fixed set of threads running queued tasks first in, first out. Handlers run here as plain
// blocking code so that database, file and model work never holds up the I/O threads.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::web {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  // Runs what is queued, then joins the threads. Idempotent.
  void stop();
  static int default_size();
  // True on a thread of some worker pool.
  static bool on_worker_thread() noexcept;

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qv::web
