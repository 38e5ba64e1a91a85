#include "web/worker_pool.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "util/usable_cores.hpp"
#include "web/log.hpp"

#include <spdlog/spdlog.h>

namespace qv::web {

namespace {
thread_local bool t_worker_thread = false;
}

bool WorkerPool::on_worker_thread() noexcept { return t_worker_thread; }

WorkerPool::WorkerPool(int threads, int compute_slots, int max_substitutes)
    : compute_slots_(compute_slots > 0 ? compute_slots : util::usable_cores()) {
  if (threads <= 0) threads = default_size();
  size_ = threads;
  max_threads_ = threads + std::max(0, max_substitutes);
  std::lock_guard lock(mutex_);
  for (int i = 0; i < threads; ++i) start_thread_locked();
}

WorkerPool::~WorkerPool() { stop(); }

int WorkerPool::default_size() {
  return std::max(4, 2 * util::usable_cores());
}

// Threads are detached: substitutes end on their own, and stop() waits for the count to reach
// zero instead of joining.
void WorkerPool::start_thread_locked() {
  ++alive_;
  try {
    std::thread([this] { loop(); }).detach();
  } catch (const std::system_error& e) {
    --alive_;
    web_log().error("A worker thread could not be started: {}", e.what());
  }
}

void WorkerPool::begin_blocking() noexcept {
  std::lock_guard lock(mutex_);
  ++blocked_;
  if (!stopping_ && alive_ - blocked_ < size_ && alive_ < max_threads_) start_thread_locked();
}

void WorkerPool::end_blocking() noexcept {
  std::lock_guard lock(mutex_);
  --blocked_;
}

WorkerPool::Counts WorkerPool::counts() {
  std::lock_guard lock(mutex_);
  return {alive_, blocked_, static_cast<int>(queue_.size() + computing_.size())};
}

void WorkerPool::submit(std::function<void()> task, bool only_computes) {
  bool startable = true;
  {
    std::lock_guard lock(mutex_);
    (only_computes ? computing_ : queue_).push_back({std::move(task), next_order_++});
    // With every computing slot taken, the worker that gives one back starts this task itself:
    // waking an idle one would only have it find nothing it may start.
    if (only_computes) startable = may_start_computing();
  }
  if (startable) ready_.notify_one();
}

void WorkerPool::stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  ready_.notify_all();
  all_ended_.wait(lock, [this] { return alive_ == 0; });
}

bool WorkerPool::stop_until(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  ready_.notify_all();
  return all_ended_.wait_until(lock, until, [this] { return alive_ == 0; });
}

void WorkerPool::loop() {
  t_worker_thread = true;
  util::set_thread_blocking_handler(this);
  bool computed = false;  // the last task was a computing one: its slot is given back first
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (computed) --computing_running_;
      computed = false;
      // A task back from its wait leaves the pool a thread too many: one leaves (which one does
      // not matter), unless stopping, when every thread helps to empty the queues.
      if (!stopping_ && alive_ - blocked_ > size_) {
        --alive_;
        return;
      }
      // On stop, a worker leaves only once nothing is queued: computing tasks waiting for a
      // slot are still run, by the workers left when the running ones end.
      ready_.wait(lock, [this] {
        return !queue_.empty() || may_start_computing() || (stopping_ && computing_.empty());
      });
      if (queue_.empty() && !may_start_computing()) {
        ready_.notify_all();
        if (--alive_ == 0) all_ended_.notify_all();
        return;
      }
      // The older of the two queues' first tasks, of those that may start.
      computed = may_start_computing() && (queue_.empty() || computing_.front().order < queue_.front().order);
      auto& from = computed ? computing_ : queue_;
      task = std::move(from.front().task);
      from.pop_front();
      if (computed) ++computing_running_;
      // A worker that finished a computing task comes back here without being woken; when it
      // takes another kind of task, the computing one its slot let start needs another worker.
      if (!queue_.empty() || may_start_computing()) ready_.notify_one();
      else if (stopping_ && computing_.empty()) ready_.notify_all();
    }
    try {
      task();
    } catch (const std::exception& e) {
      web_log().error("Worker task failed: {}", e.what());
    } catch (...) {
      web_log().error("Worker task failed");
    }
  }
}

}  // namespace qv::web
