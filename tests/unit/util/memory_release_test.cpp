// What is kept warm during a burst of large answers is given back once after it: the hooks run
// once per burst, only after the answers have stopped, and a hook taken off never runs again.
#include "util/memory_release.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv::util::memory_release_test {

using namespace std::chrono_literals;

// Waits up to `limit` for `done`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(MemoryRelease, HooksRunOnceAfterEachBurstAndNotAfterRemoval) {
  std::atomic<int> runs{0};
  const std::size_t id = add_release_after_burst([&] { ++runs; });

  // A burst of answers 50 ms apart: nothing runs while it lasts.
  for (int i = 0; i < 8; ++i) {
    release_freed_memory(1000);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(runs.load(), 0) << "ran during the burst";
  ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(runs.load(), 1) << "ran again without a new burst";

  release_freed_memory(1000);
  ASSERT_TRUE(eventually([&] { return runs.load() == 2; }));

  remove_release_after_burst(id);
  release_freed_memory(1000);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(runs.load(), 2) << "ran after it was taken off";
}

}  // namespace qv::util::memory_release_test
