#include "core/tasks/per_user_limit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "web/http_error.hpp"

namespace qv::core {
namespace {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Past the limit a user's requests run in the order they came, each as a slot frees; another
// user's request meanwhile starts at once.
TEST(PerUserLimit, RequestsPastTheLimitRunInOrderAndOtherUsersPass) {
  PerUserLimit limit("exports", [] { return 2; }, 10s);
  std::optional<PerUserLimit::Slot> first(limit.acquire("ann"));
  std::optional<PerUserLimit::Slot> second(limit.acquire("ann"));

  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  std::atomic<int> release{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(wait_until([&] { return limit.load_of("ann").second == static_cast<std::size_t>(i); }));
    waiters.emplace_back([&, i] {
      const auto slot = limit.acquire("ann");
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      wait_until([&] { return release.load() > i; });
    });
  }
  ASSERT_TRUE(wait_until([&] { return limit.load_of("ann").second == 3; }));
  {
    const auto other = limit.acquire("bob");  // not held up by ann's line
    EXPECT_EQ(limit.load_of("bob").first, 1);
  }
  EXPECT_EQ(limit.load_of("bob").first, 0);

  first.reset();
  ASSERT_TRUE(wait_until([&] { return limit.load_of("ann").second == 2; }));
  second.reset();
  ASSERT_TRUE(wait_until([&] { return limit.load_of("ann").second == 1; }));
  release = 1;  // waiter 0 ends: waiter 2 may start
  release = 3;
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(limit.load_of("ann"), (std::pair<int, std::size_t>{0, 0}));
}

// A background job joins the line when its request comes and waits its turn later on a thread
// of its own: requests that came after it wait behind it, a full line refuses at the join (while
// the caller can still hear it), and a place given up leaves the line to the next.
TEST(PerUserLimit, APlaceJoinedNowIsServedInArrivalOrderAndAGivenUpPlaceLeaves) {
  PerUserLimit limit("generations", [] { return 1; }, 30s);
  std::optional<PerUserLimit::Slot> running(limit.acquire("ann"));
  std::optional<PerUserLimit::Place> background(limit.join("ann"));
  std::optional<PerUserLimit::Place> given_up(limit.join("ann"));
  EXPECT_EQ(limit.load_of("ann"), (std::pair<int, std::size_t>{1, 2}));

  std::mutex mutex;
  std::vector<std::string> order;
  const auto record = [&](const std::string& who) {
    std::lock_guard lock(mutex);
    order.push_back(who);
  };
  std::thread later([&] {
    const auto slot = limit.acquire("ann");
    record("later request");
  });
  ASSERT_TRUE(wait_until([&] { return limit.load_of("ann").second == 3; }));
  given_up.reset();
  EXPECT_EQ(limit.load_of("ann").second, 2u);
  std::thread worker([&, place = std::move(*background)]() mutable {
    const auto slot = place.wait();
    record("background job");
  });
  background.reset();
  std::this_thread::sleep_for(20ms);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty()) << "a job ran past the limit";
  }
  running.reset();
  worker.join();
  later.join();
  EXPECT_EQ(order, (std::vector<std::string>{"background job", "later request"}));
  EXPECT_EQ(limit.load_of("ann"), (std::pair<int, std::size_t>{0, 0}));

  std::vector<PerUserLimit::Place> full;
  std::optional<PerUserLimit::Slot> holding(limit.acquire("ann"));
  for (std::size_t i = 0; i < PerUserLimit::MAX_WAITING; ++i) full.push_back(limit.join("ann"));
  EXPECT_THROW((void)limit.join("ann"), web::HttpError);
  full.clear();
  holding.reset();
  EXPECT_EQ(limit.load_of("ann"), (std::pair<int, std::size_t>{0, 0}));
}

// A line that is full answers 429 with Retry-After instead of parking one more thread.
TEST(PerUserLimit, AFullLineAnswers429WithRetryAfter) {
  PerUserLimit limit("generations", [] { return 1; }, 30s);
  std::optional<PerUserLimit::Slot> running(limit.acquire("ann"));
  std::vector<std::thread> waiters;
  for (std::size_t i = 0; i < PerUserLimit::MAX_WAITING; ++i) waiters.emplace_back([&] { (void)limit.acquire("ann"); });
  ASSERT_TRUE(wait_until([&] { return limit.load_of("ann").second == PerUserLimit::MAX_WAITING; }));
  try {
    (void)limit.acquire("ann");
    ADD_FAILURE() << "no 429";
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 429);
    ASSERT_EQ(e.headers.size(), 1u);
    EXPECT_EQ(e.headers[0].first, "retry-after");
    EXPECT_EQ(e.headers[0].second, "30");
  }
  running.reset();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(limit.load_of("ann"), (std::pair<int, std::size_t>{0, 0}));
}

}  // namespace
}  // namespace qv::core
