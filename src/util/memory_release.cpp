#include "util/memory_release.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::util {

namespace {

// About forty deck lists of fifty decks: a release costs a few hundred microseconds, which
// is small beside the work of the answers between two releases.
constexpr std::size_t RELEASE_AFTER_BYTES = 32u << 20;
// How long no large answer must have come for a burst to count as over.
constexpr auto QUIET = std::chrono::seconds(1);

std::atomic<std::size_t> pending_bytes{0};
std::mutex releasing;

void trim() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// The hooks, and the one thread that runs them after a burst. Never destroyed: the thread may
// still wait on it while the process exits.
struct AfterBurst {
  std::mutex mutex;
  std::condition_variable woken;
  std::map<std::size_t, std::function<void()>> hooks;
  std::size_t next_id = 1;
  bool started = false;
  bool burst = false;  // a large answer came since the last run
  std::chrono::steady_clock::time_point last;

  void note_answer() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex);
    const bool was_quiet = !burst;
    burst = true;
    last = now;
    if (!started) {
      started = true;
      std::thread([this] { run(); }).detach();
    } else if (was_quiet) {
      woken.notify_one();
    }
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      woken.wait(lock, [&] { return burst; });
      // Until a full quiet period has passed since the last large answer.
      while (std::chrono::steady_clock::now() - last < QUIET) woken.wait_until(lock, last + QUIET);
      burst = false;
      for (auto& [id, hook] : hooks) hook();  // under the lock: a hook taken off waits for this
      lock.unlock();
      trim();
      lock.lock();
    }
  }
};

AfterBurst& after_burst() {
  static AfterBurst* state = new AfterBurst;
  return *state;
}

}  // namespace

void release_freed_memory(std::size_t answer_bytes) {
  after_burst().note_answer();
  // The trees behind an answer are several times its text; the text is the measure at hand.
  if (pending_bytes.fetch_add(answer_bytes, std::memory_order_relaxed) + answer_bytes < RELEASE_AFTER_BYTES) return;
  std::unique_lock lock(releasing, std::try_to_lock);
  if (!lock.owns_lock()) return;  // another thread is releasing right now
  pending_bytes.store(0, std::memory_order_relaxed);
  trim();
}

std::size_t add_release_after_burst(std::function<void()> release) {
  auto& state = after_burst();
  std::lock_guard lock(state.mutex);
  const std::size_t id = state.next_id++;
  state.hooks.emplace(id, std::move(release));
  return id;
}

void remove_release_after_burst(std::size_t id) {
  auto& state = after_burst();
  std::lock_guard lock(state.mutex);
  state.hooks.erase(id);
}

}  // namespace qv::util
