// The one-writer-per-deck lock, on SQLite and on PostgreSQL: it holds in the database, not only
// in this process (a plain change of the deck from another session waits for it), it tells a
// deck that is gone, it joins a transaction already open, and writers of other decks pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/db/create_tables.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"
#include "core/db/table.hpp"
#include "core/ids/uuid_text.hpp"
#include "db_test_env.hpp"

namespace qv::core::db {
namespace {

class DeckWriteTest : public test::DbEngineTest {
 protected:
  void SetUp() override {
    DbEngineTest::SetUp();
    if (IsSkipped()) return;
    create_engine();
    auto s = open_session();
    create_all_tables(s);
  }
  std::string make_deck(long long n_slides = 3) {
    auto s = open_session();
    PresentationModel deck;
    deck.version = "v2-standard";
    deck.content = "c";
    deck.language = "English";
    deck.n_slides = n_slides;
    Table<PresentationModel>::insert(s, deck);
    return deck.id;
  }
  long long n_slides(const std::string& id) {
    auto s = open_session();
    auto row = Table<PresentationModel>::get(s, id);
    return row ? row->n_slides : -1;
  }
};

TEST_P(DeckWriteTest, AChangeFromAnotherSessionWaitsUntilTheDeckIsLetGo) {
  const std::string deck = make_deck();
  auto holder = open_session();
  std::optional<DeckWrite> write(std::in_place, holder, deck);
  EXPECT_TRUE(write->deck_exists());
  holder.execute("UPDATE presentations SET n_slides = 10 WHERE id = ?", {uuid_param(deck)});

  // A plain statement, which takes no lock of this process's: only the database's lock stops it.
  std::atomic<bool> deleted{false};
  std::thread other([&] {
    auto s = open_session();
    s.execute("DELETE FROM presentations WHERE id = ?", {uuid_param(deck)});
    deleted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(deleted.load()) << "the deck was deleted while a writer held it";
  write->commit();
  write.reset();
  other.join();
  EXPECT_TRUE(deleted.load());

  // The next writer finds the deck gone.
  auto after = open_session();
  DeckWrite late(after, deck);
  EXPECT_FALSE(late.deck_exists());
}

TEST_P(DeckWriteTest, WritersOfOneDeckQueueAndOfAnotherDeckPass) {
  const std::string deck = make_deck(0), other = make_deck(0);
  constexpr int kThreads = 8, kRounds = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto s = open_session();
        const std::string& id = t % 2 ? deck : other;
        DeckWrite write(s, id);
        // A read, a decision and a write: with one writer at a time no increment is lost.
        const long long n = Table<PresentationModel>::get(s, id)->n_slides;
        std::this_thread::yield();
        s.execute("UPDATE presentations SET n_slides = ? WHERE id = ?", {n + 1, uuid_param(id)});
        write.commit();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(n_slides(deck), kThreads / 2 * kRounds);
  EXPECT_EQ(n_slides(other), kThreads / 2 * kRounds);
}

TEST_P(DeckWriteTest, InsideAnOpenTransactionItJoinsAndLeavesTheCommitToIt) {
  const std::string deck = make_deck();
  auto s = open_session();
  {
    Transaction outer(s);
    {
      DeckWrite write(s, deck);
      EXPECT_TRUE(write.deck_exists());
      s.execute("UPDATE presentations SET n_slides = 7 WHERE id = ?", {uuid_param(deck)});
      write.commit();
      EXPECT_TRUE(s.in_transaction());
    }
    EXPECT_TRUE(s.in_transaction()) << "the joined write neither committed nor ended the caller's transaction";
    // Not committed: rolled back with the caller's transaction.
  }
  EXPECT_EQ(n_slides(deck), 3);
  {
    DeckWrite unfinished(s, deck);
    s.execute("UPDATE presentations SET n_slides = 9 WHERE id = ?", {uuid_param(deck)});
  }
  EXPECT_EQ(n_slides(deck), 3) << "a write that ends without commit leaves nothing";
  EXPECT_THROW(DeckWrite(s, "not-a-uuid"), std::invalid_argument);
}

QV_INSTANTIATE_ENGINES(DeckWriteTest);

}  // namespace
}  // namespace qv::core::db
