// Many sessions writing at once, in autocommit and in transactions: every change lands, none
// fails on a lock, and a writer waiting behind an open transaction proceeds once it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/db/engine.hpp"
#include "core/db/session.hpp"
#include "db_test_env.hpp"

namespace qv::core::db {
namespace {

using test::DbEngineTest;

class ConcurrentWritersTest : public DbEngineTest {
 protected:
  void SetUp() override {
    DbEngineTest::SetUp();
    auto s = open_session();
    s.execute("CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)");
    s.execute("INSERT INTO counter (id, n) VALUES (1, 0)");
  }
  long long count() {
    auto s = open_session();
    return std::stoll(*s.select_value("SELECT n FROM counter WHERE id = 1"));
  }
};

TEST_P(ConcurrentWritersTest, EveryChangeLandsWithoutALockError) {
  constexpr int kThreads = 12, kRounds = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          auto s = open_session();
          if ((t + i) % 2) {
            s.execute("UPDATE counter SET n = n + 1 WHERE id = 1");
          } else {
            Transaction tx(s);
            s.execute("UPDATE counter SET n = n + 1 WHERE id = 1");
            (void)s.select_value("SELECT n FROM counter WHERE id = 1");
            tx.commit();
          }
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(count(), kThreads * kRounds);
}

TEST_P(ConcurrentWritersTest, AWriterWaitsForAnOpenTransactionAndThenProceeds) {
  auto holder = open_session();
  holder.begin();
  holder.execute("UPDATE counter SET n = 10 WHERE id = 1");
  std::atomic<bool> written{false};
  std::thread writer([&] {
    auto s = open_session();
    s.execute("UPDATE counter SET n = n + 1 WHERE id = 1");
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(written.load());
  holder.commit();
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_EQ(count(), 11);
  // A rolled-back transaction and a session that ends inside one let writers through as well.
  {
    auto s = open_session();
    s.begin();
    s.rollback();
  }
  {
    auto s = open_session();
    s.begin();
  }
  auto after = open_session();
  EXPECT_EQ(after.execute("UPDATE counter SET n = 0 WHERE id = 1"), 1);
}

QV_INSTANTIATE_ENGINES(ConcurrentWritersTest);

}  // namespace
}  // namespace qv::core::db
