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

WorkerPool::WorkerPool(int threads) {
  if (threads <= 0) threads = default_size();
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() { stop(); }

int WorkerPool::default_size() {
  return std::max(4, 2 * util::usable_cores());
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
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
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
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
