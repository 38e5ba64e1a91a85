// Databases written before migrations existed, or carrying a revision the chain does not know:
// the inference places them, the documented lines are printed, and they reach the head with
// their rows intact.
#include <gtest/gtest.h>

#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
#include "core/db/migrations/inference.hpp"
#include "core/db/migrations/revisions.hpp"
#include "core/db/migrations/runner.hpp"
#include "core/db/migrations/startup_migration.hpp"
#include "core/db/model_registry.hpp"
#include "core/db/models.hpp"
#include "core/settings/settings.hpp"
#include "db_test_env.hpp"
#include "schema_summary.hpp"

namespace qv::core::db {
namespace {

using namespace migrations;
using test::DbEngineTest;

std::string stamp_line(std::string_view revision) {
  return "Detected legacy database without migration reference. Stamping revision to " + std::string(revision) +
         " before upgrading.\n";
}

class LegacyMigrationTest : public DbEngineTest {
 protected:
  // Runs the start-up migration on the current DATABASE_URL; its standard output.
  std::string migrate() {
    reset_engine();
    testing::internal::CaptureStdout();
    try {
      migrate_database_on_startup();
    } catch (...) {
      std::cerr << testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }
  void use_database(const std::string& url) {
    settings::set("DATABASE_URL", url);
    reset_engine();
  }
  std::string uuid_type() const { return pg() ? "UUID" : "CHAR(32)"; }
  // A UUID as this engine's raw SQL takes it.
  std::string raw_uuid(const std::string& id) const { return pg() ? id : *uuid_hex_digits(id); }
  std::string head_schema() {
    const std::string here = database_url_;
    use_database(another_database_url());
    migrate();
    auto s = open_session();
    const std::string out = test::describe(test::summarize_schema(s));
    use_database(here);
    return out;
  }
};

// Every revision: a database built up to it, its revision table removed and a row added, is
// placed by the inference, stamped, and upgraded to the same schema a fresh database gets.
TEST_P(LegacyMigrationTest, EveryRevisionWithoutItsRevisionTableIsPlacedAndUpgraded) {
  const std::string head = head_schema();
  // Revisions whose change leaves no sign of its own are placed next to it: below (their
  // script runs again) or above (the head fills in what the skipped script would have done).
  const std::map<std::string_view, std::string_view> placed_elsewhere{
      {REVISION_SLIDE_UI, REVISION_MERGED_TEMPLATE_V2},
      {REVISION_TEMPLATE_V2_CHAT_SCOPE, REVISION_TEMPLATE_V2_LAYOUTS_OPTIONAL},
      {REVISION_ASYNC_TASK_STATUS_NORMALIZED, REVISION_ASYNC_TASKS},
      {REVISION_SMART_MODE_BACKFILL, REVISION_QUORVALEN_CLOUD_PROVIDER},
      {REVISION_UNIFIED_API_KEYS, REVISION_TEMPLATE_V2_THEME},
      {REVISION_TASK_RUNNERS_UNIQUE_KEYS, REVISION_TEMPLATE_V2_THEME},
  };
  for (const auto& revision : revision_chain()) {
    SCOPED_TRACE(std::string(revision.id));
    use_database(another_database_url());
    const std::string id = new_uuid();
    {
      DbSession s = open_migration_session(current_database_address());
      upgrade_to(s, revision.id);
      s.execute("DROP TABLE alembic_version");
      const bool versioned = SchemaInspector(s).has_column("presentations", "version");
      s.execute(std::string("INSERT INTO presentations (id, content, n_slides, language, created_at, updated_at") +
                    (versioned ? ", version" : "") + ") VALUES (?, 'kept', 3, 'en', ?, ?" + (versioned ? ", 'v1-standard'" : "") +
                    ")",
                {uuid_param(id), get_current_utc_datetime(), get_current_utc_datetime()});
    }
    const auto it = placed_elsewhere.find(revision.id);
    const std::string_view expected = it == placed_elsewhere.end() ? revision.id : it->second;
    EXPECT_EQ(migrate(), stamp_line(expected) + "Migrations run successfully\n");
    auto s = open_session();
    EXPECT_EQ(current_revision(s), std::string(REVISION_HEAD));
    EXPECT_EQ(test::describe(test::summarize_schema(s)), head);
    const auto kept = Table<PresentationModel>::get(s, id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->content, "kept");
    EXPECT_EQ(kept->n_slides, 3);
    EXPECT_EQ(kept->generation_mode, "standard");
  }
}

TEST_P(LegacyMigrationTest, HandMadeDatabaseWithPresentationsAndSlidesOnly) {
  const std::string pid = new_uuid();
  {
    auto s = open_session();
    s.execute("CREATE TABLE presentations (id " + uuid_type() + " PRIMARY KEY, content VARCHAR, theme JSON)");
    s.execute("CREATE TABLE slides (id " + uuid_type() + " PRIMARY KEY, presentation " + uuid_type() +
              " REFERENCES presentations (id) ON DELETE CASCADE, layout VARCHAR)");
    s.execute("INSERT INTO presentations (id, content, theme) VALUES (?, 'old deck', ?)",
              {uuid_param(pid), json_param(Json{{"name", "t"}})});
    s.execute("INSERT INTO slides (id, presentation, layout) VALUES (?, ?, 'x')", {uuid_param(new_uuid()), uuid_param(pid)});
  }
  EXPECT_EQ(migrate(), stamp_line(REVISION_BEFORE_TEMPLATE_CREATE_INFO) + "Migrations run successfully\n");
  auto s = open_session();
  EXPECT_EQ(current_revision(s), std::string(REVISION_HEAD));
  const auto deck = Table<PresentationModel>::get(s, pid);
  ASSERT_TRUE(deck);
  EXPECT_EQ(deck->content, "old deck");
  EXPECT_EQ(deck->theme, (Json{{"name", "t"}}));
  EXPECT_EQ(deck->version, "v1-standard");
  EXPECT_EQ(Query<SlideModel>().where_eq("presentation", pid).count(s), 1);
  // Every current table exists now, and the old rows can be used like new ones.
  for (const TableInfo* table : model_tables()) EXPECT_TRUE(SchemaInspector(s).has_table(table->name())) << table->name();
  EXPECT_EQ(Table<PresentationModel>::delete_owned(s, pid, OwnerCondition::unrestricted()), 1);
  EXPECT_EQ(Query<SlideModel>().count(s), 0);
}

TEST_P(LegacyMigrationTest, EarlyTemplateTableWithClustersIsChatHistory) {
  {
    auto s = open_session();
    s.execute("CREATE TABLE template_v2 (id " + uuid_type() +
              " PRIMARY KEY, name VARCHAR NOT NULL, description VARCHAR, raw_layouts JSON, components JSON, "
              "layouts JSON, assets JSON, clusters JSON, created_at TIMESTAMP, updated_at TIMESTAMP)");
    s.execute("INSERT INTO template_v2 (id, name) VALUES (?, 'early')", {Param(raw_uuid("0123456789abcdef0123456789abcdef"))});
    SchemaInspector inspector(s);
    EXPECT_EQ(infer_applied_revision(inspector), REVISION_CHAT_HISTORY);
  }
  EXPECT_EQ(migrate(), stamp_line(REVISION_CHAT_HISTORY) + "Migrations run successfully\n");
  auto s = open_session();
  SchemaInspector inspector(s);
  EXPECT_FALSE(inspector.has_column("template_v2", "clusters"));
  // The 32-digit id became the hyphenated text form.
  const auto early = Table<TemplateV2>::get(s, "01234567-89ab-cdef-0123-456789abcdef");
  ASSERT_TRUE(early);
  EXPECT_EQ(early->name, "early");
  EXPECT_EQ(s.select_value("SELECT id FROM template_v2"), "01234567-89ab-cdef-0123-456789abcdef");
}

TEST_P(LegacyMigrationTest, UnknownStoredRevisionIsReplacedByTheInferredOne) {
  const std::string user_id = new_uuid();
  {
    DbSession s = open_migration_session(current_database_address());
    upgrade_to(s, REVISION_PRIMARY_ADMIN_SLOT);
    s.execute("UPDATE alembic_version SET version_num = 'ffffeeeedddd'");
    s.execute("INSERT INTO \"user\" (id, username, hashed_password, is_active, is_superuser, is_verified, auth_version, "
              "admin_slot) VALUES (?, 'root', 'h', ?, ?, ?, 1, 'primary')",
              {uuid_param(user_id), true, true, true});
  }
  const std::string out = migrate();
  EXPECT_NE(out.find("'ffffeeeedddd'"), std::string::npos) << out;
  EXPECT_NE(out.find("missing from the known revisions"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string(REVISION_PRIMARY_ADMIN_SLOT)), std::string::npos) << out;
  EXPECT_EQ(out.find("Detected legacy"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Migrations run successfully\n")) << out;
  auto s = open_session();
  EXPECT_EQ(current_revision(s), std::string(REVISION_HEAD));
  const auto root = Table<User>::get(s, user_id);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->admin_slot, "primary");
  EXPECT_TRUE(SchemaInspector(s).has_column("presentations", "generation_mode"));
}

TEST_P(LegacyMigrationTest, SwitchedOffMigrationTouchesNothing) {
  {
    auto s = open_session();
    s.execute("CREATE TABLE presentations (id " + uuid_type() + " PRIMARY KEY)");
  }
  settings::set("MIGRATE_DATABASE_ON_STARTUP", "false");
  EXPECT_EQ(migrate(), "");
  settings::unset("MIGRATE_DATABASE_ON_STARTUP");
  auto s = open_session();
  EXPECT_EQ(SchemaInspector(s).tables(), std::vector<std::string>{"presentations"});
}

QV_INSTANTIATE_ENGINES(LegacyMigrationTest);

TEST(StartupMigrationFailure, UnreachableServerStopsStartUpWithoutThePassword) {
  // A port nothing listens on: the connection is refused at once.
  settings::set("DATABASE_URL", "postgresql://quorvalen:s3cr3t-pw@127.0.0.1:1/quorvalen?sslmode=disable");
  reset_engine();
  testing::internal::CaptureStdout();
  EXPECT_THROW(migrate_database_on_startup(), ConnectionError);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("Error running migrations: Cannot connect to the database")) << out;
  EXPECT_EQ(out.find("s3cr3t-pw"), std::string::npos) << out;
  settings::set("DATABASE_URL", "postgres://quorvalen:s3cr3t-pw@127.0.0.1/q");
  testing::internal::CaptureStdout();
  EXPECT_THROW(migrate_database_on_startup(), DatabaseConfigError);
  const std::string bad = testing::internal::GetCapturedStdout();
  EXPECT_NE(bad.find("postgres://quorvalen:***@127.0.0.1/q"), std::string::npos) << bad;
  EXPECT_EQ(bad.find("s3cr3t-pw"), std::string::npos) << bad;
  settings::unset("DATABASE_URL");
}

}  // namespace
}  // namespace qv::core::db
