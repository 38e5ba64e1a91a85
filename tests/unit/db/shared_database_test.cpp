// One database shared by several servers: start-ups that run at once take turns, key-value rows
// stay one per key however many writers race to make them, and what earlier servers left
// doubled is merged by the migration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
#include "core/db/key_value_row.hpp"
#include "core/db/migrations/revisions.hpp"
#include "core/db/migrations/runner.hpp"
#include "core/db/migrations/startup_migration.hpp"
#include "core/db/startup_lock.hpp"
#include "core/ids/uuid_text.hpp"
#include "core/owner/owner_context.hpp"
#include "core/provider_settings/provider_settings_store.hpp"
#include "core/themes/custom_theme_store.hpp"
#include "db_test_env.hpp"

namespace qv::core::db {
namespace {

using test::DbEngineTest;
using namespace std::chrono_literals;

class SharedDatabaseTest : public DbEngineTest {
 protected:
  void migrate() {
    // Start-up prints its result line; it is captured and dropped to keep the test output quiet.
    testing::internal::CaptureStdout();
    migrate_database_on_startup();
    (void)testing::internal::GetCapturedStdout();
  }
  long long rows_of(const std::string& key) {
    // The count runs in a session of its own, so it sees what a writer has made visible to others.
    // COUNT yields a row even for an unknown key, so there is a value to read.
    auto s = open_session();
    return std::stoll(*s.select_value("SELECT COUNT(*) FROM keyvaluesqlmodel WHERE key = ?", {Param(key)}));
  }
};

TEST_P(SharedDatabaseTest, AStartUpWaitsForTheOneUnderWay) {
  std::atomic<bool> first_done{false};
  // Held through a pointer so that the lock can be released in the middle of the test.
  auto first = std::make_unique<StartupLock>(current_database_address());
  auto second = std::async(std::launch::async, [&] {
    StartupLock lock(current_database_address());
    return first_done.load();
  });
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout) << "the second start must wait";
  // The flag must be set before the lock is released. In the other order the second start could
  // take the lock and still read false.
  first_done = true;
  first.reset();
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(second.get()) << "the second start ran only after the first ended";
}

TEST_P(SharedDatabaseTest, ServersStartedTogetherOnAnEmptyDatabaseAllMigrate) {
  constexpr int kServers = 4;
  std::vector<std::future<std::string>> starts;
  for (int i = 0; i < kServers; ++i)
    starts.push_back(std::async(std::launch::async, [] {
      // An exception is turned into its message and an empty string means success, so a failed
      // start shows its reason in the comparison below.
      try {
        // The lock lives until the lambda returns and thus covers the whole migration. The first
        // holder builds the schema; the other three then find it at the head.
        StartupLock lock(current_database_address());
        migrations::run_startup_migrations(current_database_address(), [](const std::string&) {});
        return std::string();
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    }));
  for (auto& s : starts) EXPECT_EQ(s.get(), "");
  auto session = open_session();
  EXPECT_EQ(migrations::current_revision(session), std::string(migrations::REVISION_HEAD));
  EXPECT_EQ(session.select_value("SELECT COUNT(*) FROM alembic_version"), "1");
}

TEST_P(SharedDatabaseTest, AKeyHasOneRowWhoeverMakesIt) {
  migrate();
  auto session = open_session();
  EXPECT_TRUE(insert_key_value_if_absent(session, "k", Json{{"n", 1}}));
  // The return value tells whether this call made the row. The second call differs only in its
  // value, and it must report false and add nothing.
  EXPECT_FALSE(insert_key_value_if_absent(session, "k", Json{{"n", 2}}));
  EXPECT_EQ(rows_of("k"), 1);
  // A plain second insert of the key, as older code paths did, is refused by the database.
  EXPECT_THROW(session.execute("INSERT INTO keyvaluesqlmodel (id, key, value) VALUES (?, 'k', '{}')",
                               {uuid_param(new_uuid())}),
               IntegrityError);
}

TEST_P(SharedDatabaseTest, ConcurrentChangesOfOneKeyAllSurvive) {
  migrate();
  constexpr int kWriters = 6, kEach = 5;
  const std::string owner = new_uuid();
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      // Each thread opens the owner scope itself, and the main thread does so again before
      // reading. All use the same owner and therefore the same storage key.
      OwnerScope scope(owner, false);
      for (int i = 0; i < kEach; ++i) {
        try {
          auto session = open_session();
          change_custom_themes(session, [&](Json& themes) {
            // Ids such as "3-4" are unique per writer and round, so a lost update shows up as a
            // missing entry: 6 writers with 5 changes each must leave 30 themes.
            themes.push_back(Json{{"id", std::to_string(w) + "-" + std::to_string(i)}});
            return true;
          });
        } catch (const std::exception&) {
          // The exception has to be caught here, because one that leaves a thread function ends
          // the whole process.
          ++failures;
        }
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  OwnerScope scope(owner, false);
  auto session = open_session();
  EXPECT_EQ(read_custom_themes(session).size(), size_t(kWriters * kEach));
  EXPECT_EQ(rows_of(custom_themes_storage_key(owner)), 1) << "first creations at once add a single row";
}

TEST_P(SharedDatabaseTest, ProviderSettingsSavedAtOnceKeepEveryKey) {
  migrate();
  {
    // This step runs once before the writers start, so the race below is between saves alone.
    auto session = open_session();
    (void)migrate_provider_settings_from_file(session);
  }
  const std::vector<std::string> keys{"OPENAI_MODEL", "GOOGLE_MODEL", "ANTHROPIC_MODEL", "OLLAMA_MODEL"};
  std::vector<std::thread> writers;
  // Every writer saves a different single key. If a save wrote back a stale copy of the whole
  // settings, it would erase a key stored in the meantime.
  for (const auto& key : keys)
    writers.emplace_back([key] {
      auto session = open_session();
      (void)save_provider_settings(session, Json{{key, "model-" + key}});
    });
  for (auto& w : writers) w.join();
  auto session = open_session();
  const Json saved = get_provider_settings(session);
  // A lost key reads as null through the default value and fails the comparison instead of
  // throwing.
  for (const auto& key : keys) EXPECT_EQ(saved.value(key, Json()), Json("model-" + key)) << key;
}

TEST_P(SharedDatabaseTest, TheMigrationMergesRowsThatEarlierServersDoubled) {
  {
    auto s = migrations::open_migration_session(current_database_address());
    // The upgrade stops at a revision where the key is not yet unique; otherwise the doubled rows
    // below could not be inserted.
    migrations::upgrade_to(s, migrations::REVISION_UNIFIED_API_KEYS);
    const std::string themes = "presentation_custom_themes:" + new_uuid();
    const auto add = [&](const std::string& key, const std::string& value) {
      s.execute("INSERT INTO keyvaluesqlmodel (id, key, value) VALUES (?, ?, ?)", {uuid_param(new_uuid()), Param(key), json_param(Json::parse(value))});
    };
    // The three rows hold a and b, then b and c, then a value that is no list. The merge must give
    // a, b and c, with the damaged row adding nothing and not stopping the upgrade.
    add(themes, R"({"themes": [{"id": "a"}, {"id": "b"}]})");
    add(themes, R"({"themes": [{"id": "b"}, {"id": "c"}]})");
    add(themes, R"({"themes": "damaged"})");
    add("other", R"({"n": 1})");
    add("other", R"({"n": 2})");
    migrations::upgrade_to_head(s);
    EXPECT_EQ(rows_of(themes), 1);
    EXPECT_EQ(rows_of("other"), 1);
    auto session = open_session();
    const Json merged = Json::parse(*session.select_value("SELECT value FROM keyvaluesqlmodel WHERE key = ?", {Param(themes)}));
    std::set<std::string> ids;
    for (const auto& t : merged["themes"]) ids.insert(t["id"].get<std::string>());
    EXPECT_EQ(ids, (std::set<std::string>{"a", "b", "c"}));
    // The set above would hide a repeated b, so the length is checked as well.
    EXPECT_EQ(merged["themes"].size(), 3u);
  }
  // The key is unique from then on.
  auto session = open_session();
  EXPECT_FALSE(insert_key_value_if_absent(session, "other", Json{{"n", 3}}));
  EXPECT_EQ(rows_of("other"), 1);
}

QV_INSTANTIATE_ENGINES(SharedDatabaseTest);

}  // namespace
}  // namespace qv::core::db
