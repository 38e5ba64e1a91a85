#pragma once
// The fire-and-forget runner: jobs that outlive the request that started them (webhook posts,
// background work). Each job runs on a thread of its own under the owner context of its
// caller, after an optional delay; the runner keeps every started job until it ends, prints
// its start and end, and never passes a failure on.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qv::core {

class ConcurrentService {
 public:
  // Starts `job` detached. A delay of zero starts it at once.
  void run_task(std::chrono::milliseconds delay, std::string name, std::function<void()> job);

  // Jobs started and not yet finished.
  size_t running_count() const;
  // Waits until no job runs; false when `timeout` passed first (tests, shut-down).
  bool wait_until_idle(std::chrono::milliseconds timeout) const;

 private:
  void finish(std::uint64_t id);

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  std::map<std::uint64_t, std::string> running_;
  std::uint64_t next_id_ = 0;
};

// The process-wide runner. It is never destroyed, so that jobs still running while the process
// exits never touch a destroyed object.
ConcurrentService& CONCURRENT_SERVICE();

}  // namespace qv::core
