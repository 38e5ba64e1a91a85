/*
 * Enters a job in running_ under the mutex, then hands it to a detached thread that sits out the
 * delay, runs the job, prints the outcome and calls finish. The methods share running_:
 * running_count reads its size, and wait_until_idle sleeps until finish has emptied it.
 */
#include "core/tasks/concurrent_service.hpp"

#include <cstdio>
#include <thread>

#include "core/owner/owner_context.hpp"

namespace qv::core {

namespace {

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

void ConcurrentService::run_task(std::chrono::milliseconds delay, std::string name, std::function<void()> job) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    // Entered before the thread exists, so finish finds the id even for a job that ends at once,
    // and a job still in its delay counts as running.
    running_.emplace(id, name);
  }
  print_line("Background task started: " + name);
  auto owned_job = bind_owner_context([job = std::move(job), delay] {
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    job();
  });
  try {
    std::thread([this, id, owned_job = std::move(owned_job)]() mutable {
      std::string outcome = "ok";
      try {
        owned_job();
      } catch (const std::exception& e) {
        outcome = std::string("failed (") + e.what() + ")";
      } catch (...) {
        outcome = "failed (unknown error)";
      }
      print_line("Background task finished: " + outcome);
      finish(id);
    }).detach();
  } catch (const std::exception& e) {
    // The thread could not be started, so the entry is removed here; otherwise wait_until_idle
    // would time out from then on.
    print_line(std::string("Background task finished: failed (") + e.what() + ")");
    finish(id);
  }
}

void ConcurrentService::finish(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  running_.erase(id);
  if (running_.empty()) idle_.notify_all();
}

size_t ConcurrentService::running_count() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

bool ConcurrentService::wait_until_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return running_.empty(); });
}

ConcurrentService& CONCURRENT_SERVICE() {
  static auto* service = new ConcurrentService();
  return *service;
}

}  // namespace qv::core
