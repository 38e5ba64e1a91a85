// Many sessions writing at once, in autocommit and in transactions: every change lands, none
// fails on a lock, a failed change among concurrent ones undoes only itself, a writer waiting
// behind an open transaction proceeds once it ends, and readers never wait for writers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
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

TEST_P(ConcurrentWritersTest, AFailedChangeAmongConcurrentOnesUndoesOnlyItself) {
  open_session().execute("CREATE TABLE entry (k INTEGER PRIMARY KEY, writer INTEGER NOT NULL)");
  open_session().execute("INSERT INTO entry (k, writer) VALUES (0, -1)");  // every insert of k = 0 is refused
  constexpr int kThreads = 12, kRounds = 20;
  const auto key_of = [](int t, int i) { return i % 3 == 0 ? 0 : t * kRounds + i; };
  enum Outcome { landed, refused, failed };
  std::vector<std::vector<Outcome>> outcomes(kThreads, std::vector<Outcome>(kRounds, failed));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const long long key = key_of(t, i);
        try {
          auto s = open_session();
          if (i % 2) {
            s.execute("INSERT INTO entry (k, writer) VALUES (?, ?)", {key, t});
          } else if (s.select_value("INSERT INTO entry (k, writer) VALUES (?, ?) RETURNING k", {key, t}) !=
                     std::to_string(key)) {
            continue;
          }
          outcomes[t][i] = landed;
        } catch (const IntegrityError&) {
          outcomes[t][i] = refused;
        } catch (const std::exception&) {
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  auto s = open_session();
  int rows_expected = 1;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRounds; ++i) {
      const int key = key_of(t, i);
      EXPECT_EQ(outcomes[t][i], key == 0 ? refused : landed) << t << "/" << i;
      if (key == 0) continue;
      ++rows_expected;
      EXPECT_EQ(s.select_value("SELECT writer FROM entry WHERE k = ?", {key}), std::to_string(t)) << key;
    }
  }
  EXPECT_EQ(s.select_value("SELECT COUNT(*) FROM entry"), std::to_string(rows_expected));
  EXPECT_EQ(s.select_value("SELECT writer FROM entry WHERE k = 0"), "-1");
}

TEST_P(ConcurrentWritersTest, AReadNeitherWaitsForAnOpenTransactionNorSeesIt) {
  auto reader = open_session();
  const auto read = [&] { return std::stoll(*reader.select_value("SELECT n FROM counter WHERE id = 1")); };
  EXPECT_EQ(read(), 0);
  auto holder = open_session();
  holder.begin();
  holder.execute("UPDATE counter SET n = 10 WHERE id = 1");
  // From another thread: a read that queued behind the transaction would fail with "database
  // is locked" once the wait ran out, instead of answering.
  EXPECT_EQ(std::async(std::launch::async, read).get(), 0);
  holder.commit();
  EXPECT_EQ(read(), 10) << "the reader's session sees what was committed since its last read";
  reader.execute("UPDATE counter SET n = n + 1 WHERE id = 1");
  EXPECT_EQ(read(), 11) << "and its own change at once";
}

QV_INSTANTIATE_ENGINES(ConcurrentWritersTest);

}  // namespace
}  // namespace qv::core::db
