#include "web/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::web {
namespace {

using namespace std::chrono_literals;

// What the tasks of one test saw, in the order they saw it, with a way to wait for a step.
struct Log {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> steps;

  void add(std::string step) {
    {
      std::lock_guard lock(mutex);
      steps.push_back(std::move(step));
    }
    changed.notify_all();
  }
  bool wait_for(const std::string& step) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return std::find(steps.begin(), steps.end(), step) != steps.end(); });
  }
  bool has(const std::string& step) {
    std::lock_guard lock(mutex);
    return std::find(steps.begin(), steps.end(), step) != steps.end();
  }
};

// A latch the test opens.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;
  void open() {
    {
      std::lock_guard lock(mutex);
      opened = true;
    }
    opened_cv.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex);
    opened_cv.wait(lock, [&] { return opened; });
  }
};

TEST(WorkerPool, ComputingTasksTakeNoMoreSlotsThanGivenAndOthersPassThem) {
  WorkerPool pool(6, /*compute_slots=*/2);
  Log log;
  Gate gate;
  // Two computing tasks hold both slots until the gate opens.
  for (const char* name : {"c1", "c2"})
    pool.submit(
        [&, name] {
          log.add(name);
          gate.pass();
        },
        true);
  ASSERT_TRUE(log.wait_for("c1"));
  ASSERT_TRUE(log.wait_for("c2"));
  // Queued behind them: computing tasks in their order, then a task that may block, which
  // runs at once on a free worker.
  for (const char* name : {"c3", "c4", "c5"}) pool.submit([&, name] { log.add(name); }, true);
  pool.submit([&] { log.add("blocking"); });
  ASSERT_TRUE(log.wait_for("blocking"));
  EXPECT_FALSE(log.has("c3"));
  gate.open();
  ASSERT_TRUE(log.wait_for("c5"));
  std::lock_guard lock(log.mutex);
  const auto at = [&](const std::string& step) { return std::find(log.steps.begin(), log.steps.end(), step); };
  EXPECT_LT(at("c3"), at("c4"));
  EXPECT_LT(at("c4"), at("c5"));
}

TEST(WorkerPool, ManyComputingTasksNeverRunAboveTheirSlotsAndStopRunsAllQueued) {
  std::atomic<int> running{0}, most{0}, done{0};
  {
    WorkerPool pool(8, /*compute_slots=*/3);
    for (int i = 0; i < 300; ++i) {
      pool.submit(
          [&] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(50us);
            --running;
            ++done;
          },
          true);
      if (i % 10 == 0) pool.submit([&] { ++done; });
    }
    pool.stop();  // with computing tasks still waiting for their slots
  }
  EXPECT_EQ(done.load(), 330);
  EXPECT_LE(most.load(), 3);
}

}  // namespace
}  // namespace qv::web

namespace qv::web {
namespace {

// Every worker of a pool of two waits on something outside (a model, the export runner): a
// third task, such as the runner's read back into the server, still starts, on a substitute;
// once the waits are over the pool shrinks back to its size.
TEST(WorkerPool, TasksWaitingInABlockingSectionLeaveTheirCapacityToOthers) {
  WorkerPool pool(2, /*compute_slots=*/2);
  Log log;
  Gate outside;
  for (int i = 0; i < 2; ++i) {
    pool.submit([&, i] {
      const util::BlockingSection waits_outside;
      log.add("waiting " + std::to_string(i));
      outside.pass();
    });
  }
  ASSERT_TRUE(log.wait_for("waiting 0"));
  ASSERT_TRUE(log.wait_for("waiting 1"));
  for (int i = 0; i < 3; ++i) pool.submit([&, i] { log.add("short " + std::to_string(i)); });
  EXPECT_TRUE(log.wait_for("short 0"));
  EXPECT_TRUE(log.wait_for("short 2"));
  EXPECT_EQ(pool.counts().waiting, 2);
  EXPECT_LE(pool.counts().threads, 4);

  outside.open();
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (pool.counts().threads > 2 && std::chrono::steady_clock::now() < until) {
    pool.submit([] {});  // a substitute leaves when it comes back for work
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(pool.counts().threads, 2);
  EXPECT_EQ(pool.counts().waiting, 0);
}

// The same wait without a blocking section holds the worker: the third task waits for it.
// (Shows what the section is for; a pool that grew for every task would pass the test above.)
TEST(WorkerPool, AWaitOutsideABlockingSectionHoldsItsWorker) {
  WorkerPool pool(1, /*compute_slots=*/1);
  Log log;
  Gate outside;
  pool.submit([&] {
    log.add("holding");
    outside.pass();
  });
  ASSERT_TRUE(log.wait_for("holding"));
  pool.submit([&] { log.add("short"); });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(log.has("short"));
  outside.open();
  EXPECT_TRUE(log.wait_for("short"));
}

// Sections nest (the HTTP client inside a per-user wait inside an export): the pool counts the
// task once, and a section on a thread of no pool costs nothing.
TEST(WorkerPool, NestedSectionsCountOnceAndOutsideAPoolDoNothing) {
  { const util::BlockingSection not_on_a_pool; }
  WorkerPool pool(1, 1);
  Log log;
  Gate outside;
  pool.submit([&] {
    const util::BlockingSection outer;
    {
      const util::BlockingSection inner;
      log.add("inner");
    }
    log.add("outer");
    outside.pass();
  });
  ASSERT_TRUE(log.wait_for("outer"));
  EXPECT_EQ(pool.counts().waiting, 1);
  EXPECT_LE(pool.counts().threads, 2);
  outside.open();
}

}  // namespace
}  // namespace qv::web
