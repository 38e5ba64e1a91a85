/*
 * Runs the memory store against real files in the fixture's temporary folder, with a tiny encoder
 * making the vectors. Texts are added under a scope string, then read back by search, which ranks
 * them, or by get_all. Many tests open a second store on the same files, to tell what reached the
 * disk from what one store merely holds in memory. Each test uses its own folder name, so their
 * data does not mix.
 */
#include "memory/memory_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "embeddings/embedding_errors.hpp"
#include "memory/shared_memory_client.hpp"
#include "memory_fixture.hpp"

namespace qv::memory {
namespace {

using test_support::MemoryStoreTest;
namespace fs = std::filesystem;

// Keeps the order of the answer, so comparing with a vector checks the ranking as well as the
// texts.
std::vector<std::string> texts_of(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& item : answer["results"]) out.push_back(item["memory"].get<std::string>());
  return out;
}

const std::string kDeckA = "presentation:11111111-1111-4111-8111-111111111111";
const std::string kDeckB = "presentation:22222222-2222-4222-8222-222222222222";

TEST_F(MemoryStoreTest, FindsByMeaningWithinOneScopeOnlyAndSurvivesARestart) {
  const auto c = config("scopes");
  {
    // The block closes this store before the next one opens the same files.
    MemoryStore store(c);
    store.add(user_message("the red fox runs in the forest"), kDeckA);
    store.add(user_message("quarterly sales grew by ten percent"), kDeckA);
    store.add(user_message("the red fox sleeps"), kDeckB);
    // The limit of 5 exceeds the two texts in this scope, so the unrelated sales text is returned
    // too, ranked last. The fox text of the other deck must not appear.
    const Json hits = store.search("red fox forest", kDeckA, 5);
    EXPECT_EQ(texts_of(hits),
              (std::vector<std::string>{"the red fox runs in the forest", "quarterly sales grew by ten percent"}));
    EXPECT_GT(hits["results"][0]["score"].get<double>(), hits["results"][1]["score"].get<double>());
    EXPECT_EQ(texts_of(store.search("red fox", kDeckB, 5)), (std::vector<std::string>{"the red fox sleeps"}));
    EXPECT_EQ(store.search("red fox", kDeckA, 1)["results"].size(), 1u);
    EXPECT_TRUE(store.search("red fox", "presentation:none", 5)["results"].empty());
  }
  // A new store on the same files answers the same.
  MemoryStore reopened(c);
  EXPECT_EQ(texts_of(reopened.search("red fox forest", kDeckA, 5)),
            (std::vector<std::string>{"the red fox runs in the forest", "quarterly sales grew by ten percent"}));
  EXPECT_EQ(texts_of(reopened.get_all(kDeckA, 10)),
            (std::vector<std::string>{"the red fox runs in the forest", "quarterly sales grew by ten percent"}));

  reopened.delete_all(kDeckA);
  EXPECT_TRUE(reopened.search("red fox", kDeckA, 5)["results"].empty());
  EXPECT_EQ(reopened.get_all(kDeckB, 10)["results"].size(), 1u);
  // Opened after the deletion, this store can only know of it from the files.
  MemoryStore after_delete(c);
  EXPECT_TRUE(after_delete.get_all(kDeckA, 10)["results"].empty());
}

TEST_F(MemoryStoreTest, DeletingUnderAPrefixTakesOnlyTheScopesThatBeginWithIt) {
  const auto c = config("prefix");
  // The prefix holds LIKE's wildcards: a pattern match would also take the look-alike scopes.
  const std::string under = "p%_:deck-a:conversation:";
  const std::vector<std::string> taken = {under + "1", under + "2"};
  // Read as a LIKE pattern, the prefix would match "pXY:deck-a:conversation:3", with % taking "X"
  // and _ taking "Y". The first scope is shorter than the prefix, the third names another deck,
  // and the last holds the prefix but not at its start.
  const std::vector<std::string> kept = {"p%_:deck-a", "pXY:deck-a:conversation:3", "p%_:deck-b:conversation:1",
                                         "x" + under + "4"};
  {
    MemoryStore store(c);
    for (const auto& scope : taken) store.add(user_message("the red fox in " + scope), scope);
    for (const auto& scope : kept) store.add(user_message("the red fox in " + scope), scope);
    // A searched scope is held in memory: the deletion must drop that copy too.
    ASSERT_EQ(store.search("red fox", taken[0], 5)["results"].size(), 1u);

    // Every scope begins with the empty string, so an empty prefix would wipe the whole
    // collection; it is refused instead.
    EXPECT_THROW(store.delete_all_under(""), std::invalid_argument);
    store.delete_all_under(under);
    for (const auto& scope : taken) EXPECT_TRUE(store.search("red fox", scope, 5)["results"].empty()) << scope;
    for (const auto& scope : kept) EXPECT_EQ(store.get_all(scope, 10)["results"].size(), 1u) << scope;
  }
  MemoryStore reopened(c);
  for (const auto& scope : taken) EXPECT_TRUE(reopened.get_all(scope, 10)["results"].empty()) << scope;
  for (const auto& scope : kept) EXPECT_EQ(reopened.get_all(scope, 10)["results"].size(), 1u) << scope;
}

TEST_F(MemoryStoreTest, TwoStoresOnOneIndexSeeEachOthersChanges) {
  // Two servers on one data folder: each holds the scopes it searched, and must still answer
  // what the other wrote since.
  const auto c = config("shared");
  MemoryStore first(c), second(c);
  first.add(user_message("the red fox runs in the forest"), kDeckA);
  // These two searches make each store load the scope. Without them the later counts could pass
  // even if a store never noticed the other's writes.
  ASSERT_EQ(texts_of(first.search("red fox", kDeckA, 5)).size(), 1u);
  ASSERT_EQ(texts_of(second.search("red fox", kDeckA, 5)).size(), 1u);

  second.add(user_message("the red fox sleeps"), kDeckA);
  EXPECT_EQ(texts_of(first.search("red fox", kDeckA, 5)).size(), 2u);
  EXPECT_EQ(first.get_all(kDeckA, 10)["results"].size(), 2u);

  first.add(user_message("the red fox hunts"), kDeckA);
  EXPECT_EQ(texts_of(second.search("red fox", kDeckA, 5)).size(), 3u);

  // A deletion has to reach the other store as well, not just additions.
  second.delete_all(kDeckA);
  EXPECT_TRUE(first.search("red fox", kDeckA, 5)["results"].empty());
  EXPECT_TRUE(first.get_all(kDeckA, 10)["results"].empty());
}

TEST_F(MemoryStoreTest, TextsAreKeptExactlyAndInferenceIsRefused) {
  MemoryStore store(config("exact"));
  // Outer blanks, a newline, a tab, a two-byte UTF-8 character and quotes would each show up
  // trimming, normalising or faulty escaping.
  const std::string text = "  Line one\n\tline two with \xc3\xa9 and \"quotes\"  ";
  const Json added = store.add(user_message(text), kDeckA);
  EXPECT_EQ(added["results"][0]["event"], "ADD");
  // A limit of 0 means no limit here; the thread test below relies on it to read back everything.
  EXPECT_EQ(texts_of(store.get_all(kDeckA, 0)), (std::vector<std::string>{text}));
  EXPECT_THROW(store.add(user_message("x"), kDeckA, /*infer=*/true), std::invalid_argument);
}

TEST_F(MemoryStoreTest, UnusableFilesAndSettingsFailTheOpeningAndFilesAreKept) {
  struct Case {
    const char* name;
    // Runs before the opening under test, and either plants files or changes a setting in the
    // case's own copy of the configuration.
    std::function<void(MemoryStoreConfig&)> prepare;
  };
  const Case cases[] = {
      {"garbage index",
       [](MemoryStoreConfig& c) {
         fs::create_directories(c.vector_index_path);
         std::ofstream(c.vector_index_path / "quorvalen_memories.sqlite3") << std::string(5000, 'z');
       }},
      {"garbage history",
       [](MemoryStoreConfig& c) {
         fs::create_directories(c.history_db_path.parent_path());
         std::ofstream(c.history_db_path) << "this is not a database, but it is long enough to look like a header";
       }},
      {"other vector size",
       [](MemoryStoreConfig& c) {
         { MemoryStore(c).add(user_message("hello"), kDeckA); }
         // The block above created the index with vectors of 32 numbers and closed it, so opening
         // it with 64 has to fail rather than mix sizes.
         c.embedding_dims = 64;
       }},
      {"collection outside its folder", [](MemoryStoreConfig& c) { c.collection_name = "../escape"; }},
      {"unknown model", [](MemoryStoreConfig& c) { c.embedder_model = "someone/unknown-model"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = config(std::string("bad-") + c.name);
    c.prepare(cfg);
    // Taken after the case is prepared and before the opening, so a failed opening that repairs,
    // empties or replaces a file is caught. Cases that leave no files check the exception alone.
    std::map<fs::path, std::string> before;
    for (const auto& p : {cfg.vector_index_path / "quorvalen_memories.sqlite3", cfg.history_db_path}) {
      // The temporary stream lives until the end of the full expression, so its buffer is still
      // valid while the string is read from it.
      if (fs::exists(p)) before[p] = std::string(std::istreambuf_iterator<char>(std::ifstream(p).rdbuf()), {});
    }
    EXPECT_ANY_THROW(MemoryStore store(cfg));
    for (const auto& [p, content] : before) {
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(p).rdbuf()), {}), content) << p;
    }
  }
  auto missing_model = config("missing-model");
  missing_model.embedder_cache_dir = root_ / "no-cache";
  // A missing model has its own error type, so callers can tell it from a damaged store.
  EXPECT_THROW(MemoryStore store(missing_model), embeddings::EmbeddingModelNoSuchFileError);
}

TEST_F(MemoryStoreTest, ManyThreadsWritingAndSearchingLoseNothing) {
  MemoryStore store(config("threads"));
  constexpr int kThreads = 32;
  constexpr int kWrites = 12;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads write to deck A and even ones to deck B, so 16 threads compete within each
      // scope and each should end with 16 * 12 = 192 texts.
      const std::string scope = t % 2 ? kDeckA : kDeckB;
      // An exception that left the thread function would terminate the whole test program, so it
      // is reported here instead.
      try {
        for (int i = 0; i < kWrites; ++i) {
          // Through the one re-entrant lock, taken twice, as nested memory calls do.
          run_shared_mem0_operation([&] {
            return run_shared_mem0_operation([&] {
              return store.add(user_message("thread " + std::to_string(t) + " note " + std::to_string(i)), scope);
            });
          });
          if (i % 3 == 0) run_shared_mem0_operation([&] { return store.search("note", scope, 4); });
          if (i % 4 == 0) store.search("thread", scope, 2);  // the store is safe on its own too
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Each text names its thread and note and is therefore unique. The set must reach 32 * 12 = 384,
  // which shows that none is lost; the row count of the reopened store then shows that none was
  // written twice.
  std::set<std::string> all;
  for (const auto& scope : {kDeckA, kDeckB}) {
    for (const auto& text : texts_of(store.get_all(scope, 0))) all.insert(text);
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kWrites));
  MemoryStore reopened(config("threads"));
  EXPECT_EQ(reopened.get_all(kDeckA, 0)["results"].size() + reopened.get_all(kDeckB, 0)["results"].size(),
            static_cast<size_t>(kThreads * kWrites));
}

}  // namespace
}  // namespace qv::memory
