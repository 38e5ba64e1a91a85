#include "web/worker_pool.hpp"

#include <algorithm>

#include "util/usable_cores.hpp"
#include "web/log.hpp"

#include <spdlog/spdlog.h>

namespace qv::web {

namespace {
thread_local bool t_worker_thread = false;
}

bool WorkerPool::on_worker_thread() noexcept { return t_worker_thread; }

WorkerPool::WorkerPool(int threads, int compute_slots)
    : compute_slots_(compute_slots > 0 ? compute_slots : util::usable_cores()) {
  if (threads <= 0) threads = default_size();
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() { stop(); }

int WorkerPool::default_size() {
  return std::max(4, 2 * util::usable_cores());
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
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void WorkerPool::loop() {
  t_worker_thread = true;
  bool computed = false;  // the last task was a computing one: its slot is given back first
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (computed) --computing_running_;
      // On stop, a worker leaves only once nothing is queued: computing tasks waiting for a
      // slot are still run, by the workers left when the running ones end.
      ready_.wait(lock, [this] {
        return !queue_.empty() || may_start_computing() || (stopping_ && computing_.empty());
      });
      if (queue_.empty() && !may_start_computing()) return;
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
