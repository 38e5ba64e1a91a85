#include "util/memory_release.hpp"

#include <atomic>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::util {

namespace {

// About forty deck lists of fifty decks: a release costs a few hundred microseconds, which
// is small beside the work of the answers between two releases.
constexpr std::size_t RELEASE_AFTER_BYTES = 32u << 20;

std::atomic<std::size_t> pending_bytes{0};
std::mutex releasing;

}  // namespace

void release_freed_memory(std::size_t answer_bytes) {
#if defined(__GLIBC__)
  // The trees behind an answer are several times its text; the text is the measure at hand.
  if (pending_bytes.fetch_add(answer_bytes, std::memory_order_relaxed) + answer_bytes < RELEASE_AFTER_BYTES) return;
  std::unique_lock lock(releasing, std::try_to_lock);
  if (!lock.owns_lock()) return;  // another thread is releasing right now
  pending_bytes.store(0, std::memory_order_relaxed);
  malloc_trim(0);
#else
  (void)answer_bytes;
#endif
}

}  // namespace qv::util
