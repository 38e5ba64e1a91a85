/*
 * Drives a FifoGate with real threads: two passes fill it, four threads queue up, and passes are
 * then given back singly while the order of entry is recorded. A pass counts as inside until it is
 * destroyed or reset, so the tests control entry by holding passes in optionals.
 */
#include "util/fifo_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using qv::util::FifoGate;
using namespace std::chrono_literals;

// Polls for about ten seconds at most, then gives the condition a last try.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(5ms);
  return condition();
}

// Callers beyond the limit wait, and are let in one by one in the order they came, each as a
// holder leaves.
TEST(FifoGate, LetsInAtMostItsLimitInArrivalOrder) {
  FifoGate gate(2);
  std::optional<FifoGate::Pass> first(gate.enter()), second(gate.enter());
  EXPECT_EQ(gate.inside(), 2u);

  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::optional<FifoGate::Pass>> passes(4);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      FifoGate::Pass pass = gate.enter();
      std::lock_guard lock(mutex);
      order.push_back(i);
      // The pass outlives its thread, so the gate stays full until the test resets it. Sharing the
      // lock with push_back means that a recorded entry has its pass stored.
      passes[i].emplace(std::move(pass));
    });
    // The next thread starts only once this one is queued, which fixes the arrival order.
    ASSERT_TRUE(eventually([&] { return gate.waiting() == static_cast<std::uint64_t>(i + 1); })) << "waiter " << i << " did not join the line";
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(gate.inside(), 2u);

  first.reset();
  ASSERT_TRUE(eventually([&] { std::lock_guard lock(mutex); return order.size() == 1; }));
  second.reset();
  ASSERT_TRUE(eventually([&] { std::lock_guard lock(mutex); return order.size() == 2; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(gate.inside(), 2u);
  // One at a time, so that each entry is recorded before the next can happen.
  for (int holder = 0; holder < 2; ++holder) {
    {
      std::lock_guard lock(mutex);
      passes[holder].reset();
    }
    ASSERT_TRUE(eventually([&] { std::lock_guard lock(mutex); return order.size() == 3u + holder; }));
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  for (auto& p : passes) p.reset();
  EXPECT_EQ(gate.inside(), 0u);
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(FifoGate, ALimitBelowOneStillLetsOneIn) {
  FifoGate gate(0);
  EXPECT_EQ(gate.capacity(), 1u);
  { auto pass = gate.enter(); }
  auto again = gate.enter();
  EXPECT_EQ(gate.inside(), 1u);
}

}  // namespace
