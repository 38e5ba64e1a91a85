// A fresh database through the revision chain and through table creation: the eighteen tables
// with their columns, keys and cascades, on both engines.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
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

using test::DbEngineTest;
using test::SchemaSummary;

// What the data model declares, in the summary's terms (types are left to the live side).
void expect_matches_model(const SchemaSummary& live) {
  // The model is the source of truth here, and each table it registers must exist in the live
  // summary. A fatal ASSERT returns from this helper only, so the calling test carries on with its
  // next statement afterwards.
  for (const TableInfo* table : model_tables()) {
    SCOPED_TRACE(table->name());
    ASSERT_TRUE(live.count(table->name()));
    const auto& t = live.at(table->name());
    std::set<std::string> expected_columns, live_columns;
    std::set<test::LiveForeignKey> expected_fks;
    // Columns are compared in both directions. This loop finds model columns that the database
    // lacks or declares differently, and the set comparison after it also catches live columns
    // that the model does not know.
    for (const auto& c : table->schema.columns) {
      expected_columns.insert(c.name);
      const auto it = t.columns.find(c.name);
      ASSERT_NE(it, t.columns.end()) << c.name;
      EXPECT_EQ(it->second.nullable, c.nullable) << c.name;
      EXPECT_EQ(it->second.primary_key, c.primary_key) << c.name;
      // The delete rule is written as a fixed "CASCADE", so a model foreign key whose live
      // counterpart has another rule fails. summarize_schema gives the same word on both engines,
      // which lets one expectation serve both.
      if (c.foreign_key) expected_fks.insert({c.name, c.foreign_key->table, c.foreign_key->column, "CASCADE"});
    }
    for (const auto& [name, info] : t.columns) live_columns.insert(name);
    EXPECT_EQ(live_columns, expected_columns);
    EXPECT_EQ(t.foreign_keys, expected_fks);
  }
}

// Returning a set makes comparisons independent of the order in which tables were made or listed.
std::set<std::string> table_names(const SchemaSummary& s) {
  std::set<std::string> out;
  for (const auto& [name, t] : s) out.insert(name);
  return out;
}

// The names come from the model registry, so a newly registered model is expected by these tests
// without a list to edit here.
std::set<std::string> model_table_names() {
  std::set<std::string> out;
  for (const TableInfo* t : model_tables()) out.insert(t->name());
  return out;
}

class SchemaMigrationTest : public DbEngineTest {};

TEST_P(SchemaMigrationTest, FreshDatabaseReachesTheHeadWithTheModelSchema) {
  // The capture surrounds the migration alone. The comparison is exact, so any further line
  // printed during start-up makes the test fail.
  testing::internal::CaptureStdout();
  migrate_database_on_startup();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Migrations run successfully\n");  // an empty database is neither repaired nor stamped

  auto session = open_session();
  const SchemaSummary live = test::summarize_schema(session);
  // The version table belongs to the migrations and is not a registered model, so it has to be
  // added by hand before the names can be equal.
  std::set<std::string> expected = model_table_names();
  expected.insert("alembic_version");
  EXPECT_EQ(table_names(live), expected);
  expect_matches_model(live);
  EXPECT_EQ(migrations::current_revision(session), std::string(migrations::REVISION_HEAD));
  // A walk through the whole chain must end with a single version row, not one row per revision
  // applied.
  EXPECT_EQ(session.select_value("SELECT COUNT(*) FROM alembic_version"), "1");
}

TEST_P(SchemaMigrationTest, SecondRunChangesNothing) {
  migrate_database_on_startup();
  // Declared outside the block so that the summary outlives the session it was read through; that
  // session goes out of scope before the second run starts.
  SchemaSummary before;
  {
    auto session = open_session();
    before = test::summarize_schema(session);
  }
  testing::internal::CaptureStdout();
  migrate_database_on_startup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Migrations run successfully\n");
  auto session = open_session();
  // Comparing the text form covers column types too, which expect_matches_model leaves out, and a
  // failure shows the two schemas in readable lines.
  EXPECT_EQ(test::describe(test::summarize_schema(session)), test::describe(before));
  EXPECT_EQ(migrations::current_revision(session), std::string(migrations::REVISION_HEAD));
}

TEST_P(SchemaMigrationTest, TableCreationRoadMatchesTheMigratedSchema) {
  migrate_database_on_startup();
  SchemaSummary migrated;
  {
    auto session = open_session();
    migrated = test::summarize_schema(session);
    // Table creation makes no version table, so it is taken out before the two schemas are
    // compared.
    migrated.erase("alembic_version");
  }
  settings::set("DATABASE_URL", another_database_url());
  reset_engine();
  // Only a value other than "true"/"True" switches migration off.
  settings::set("MIGRATE_DATABASE_ON_STARTUP", "True");
  create_db_and_tables();
  {
    auto session = open_session();
    // An empty summary shows two things: sessions opened after reset_engine() reach the second
    // database and not the migrated one, and create_db_and_tables() makes nothing while start-up
    // migration is switched on.
    EXPECT_TRUE(test::summarize_schema(session).empty());
  }
  // Both values look like a yes but count as off: migration prints nothing and table creation does
  // the work. The second pass meets the tables of the first, so creation must also accept a
  // database that is already filled.
  for (const std::string off : {"TRUE", "1"}) {
    settings::set("MIGRATE_DATABASE_ON_STARTUP", off);
    testing::internal::CaptureStdout();
    migrate_database_on_startup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    create_db_and_tables();
  }
  auto session = open_session();
  const SchemaSummary created = test::summarize_schema(session);
  EXPECT_EQ(table_names(created), model_table_names());
  expect_matches_model(created);
  // Same columns, types, keys and cascades as the database the revision chain built.
  EXPECT_EQ(test::describe(created), test::describe(migrated));
  settings::unset("MIGRATE_DATABASE_ON_STARTUP");
}

TEST_P(SchemaMigrationTest, TableCreationLeavesExistingTablesAlone) {
  {
    auto session = open_session();
    session.execute(pg() ? "CREATE TABLE presentations (id UUID PRIMARY KEY, note TEXT)"
                         : "CREATE TABLE presentations (id CHAR(32) PRIMARY KEY, note TEXT)");
  }
  settings::set("MIGRATE_DATABASE_ON_STARTUP", "false");
  create_db_and_tables();
  // The first call adds the tables that are absent around the hand-made one; the second finds all
  // of them present and must not fail.
  create_db_and_tables();
  settings::unset("MIGRATE_DATABASE_ON_STARTUP");
  auto session = open_session();
  const SchemaSummary live = test::summarize_schema(session);
  EXPECT_EQ(table_names(live), model_table_names());
  // Still just id and note: creation skips a table that exists by name and does not add the
  // model's other columns to it.
  EXPECT_EQ(live.at("presentations").columns.size(), 2u);
}

// The deck list finds each owner's first slides through an index over both columns; a
// database migrated before that index existed gets it at the next start.
TEST_P(SchemaMigrationTest, FirstSlidesIndexIsMadeOnEveryRoad) {
  // Each engine lists its indexes in its own catalog. The count comes back as text, hence the
  // comparison with "1"; an absent value becomes an empty string and so reads as no index.
  auto has_index = [&](DbSession& session) {
    return session
        .select_value(pg() ? "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'ix_slides_owner_id_index'"
                           : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'ix_slides_owner_id_index'")
        .value_or("") == "1";
  };
  migrate_database_on_startup();
  {
    auto session = open_session();
    EXPECT_TRUE(has_index(session));
    // Dropping the index leaves the recorded revision at the head, so no upgrade step is pending
    // at the next start. The index must come back all the same.
    session.execute("DROP INDEX ix_slides_owner_id_index");
  }
  testing::internal::CaptureStdout();
  migrate_database_on_startup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Migrations run successfully\n");
  {
    auto session = open_session();
    EXPECT_TRUE(has_index(session));
  }
  // The second half takes the other road on a separate database, with migration off and the tables
  // made directly from the models.
  settings::set("DATABASE_URL", another_database_url());
  reset_engine();
  settings::set("MIGRATE_DATABASE_ON_STARTUP", "false");
  create_db_and_tables();
  settings::unset("MIGRATE_DATABASE_ON_STARTUP");
  auto session = open_session();
  EXPECT_TRUE(has_index(session));
}

TEST_P(SchemaMigrationTest, ConstraintsHoldOnTheMigratedSchema) {
  migrate_database_on_startup();
  auto session = open_session();
  PresentationModel bad;
  bad.version = "v3-standard";
  bad.content = "c";
  bad.language = "en";
  try {
    Table<PresentationModel>::insert(session, bad);
    FAIL() << "the version check accepted v3-standard";
  } catch (const IntegrityError& e) {
    // Checking the kind makes sure that the version rule refused the row, and not some other
    // constraint.
    EXPECT_EQ(e.kind(), IntegrityError::Kind::check) << e.what();
  }
  User a;
  a.username = "same";
  a.hashed_password = "x";
  Table<User>::insert(session, a);
  // The copy keeps the name but gets a new id, so the insert collides on the username and not on
  // the primary key.
  User b = a;
  b.id = new_uuid();
  try {
    Table<User>::insert(session, b);
    FAIL() << "two users share a name";
  } catch (const IntegrityError& e) {
    EXPECT_EQ(e.kind(), IntegrityError::Kind::unique) << e.what();
    // The error text must not carry the name of the password hash column, as it would if the
    // failed statement were quoted in it.
    EXPECT_EQ(std::string(e.what()).find("hashed"), std::string::npos);
  }
  // Names that differ in letter case only are the routes' business, not the schema's.
  b.username = "SAME";
  EXPECT_NO_THROW(Table<User>::insert(session, b));
  User c;
  c.username = "third";
  c.hashed_password = "x";
  // Users a and b were both stored without setting this field, so unset slots do not collide; a
  // second "primary" does.
  c.admin_slot = "primary";
  Table<User>::insert(session, c);
  User d;
  d.username = "fourth";
  d.hashed_password = "x";
  d.admin_slot = "primary";
  EXPECT_THROW(Table<User>::insert(session, d), IntegrityError);
  // One key-value row per key: a second row would never be read.
  KeyValueSqlModel k1, k2;
  k1.key = k2.key = "presentation_custom_themes:x";
  Table<KeyValueSqlModel>::insert(session, k1);
  EXPECT_THROW(Table<KeyValueSqlModel>::insert(session, k2), IntegrityError);
}

QV_INSTANTIATE_ENGINES(SchemaMigrationTest);

TEST(RevisionChain, IsOneLinearChainEndingAtTheHead) {
  const auto& chain = migrations::revision_chain();
  // Adding a revision at the end means changing two literals in this test, the count here and the
  // head id below.
  ASSERT_EQ(chain.size(), 24u);
  EXPECT_EQ(chain.front().id, migrations::LEGACY_BASELINE_REVISION);
  EXPECT_TRUE(chain.front().down_revision.empty());
  // Each entry must name the one before it as its parent. Together with the empty parent of the
  // first entry and the single head, this rules out branches and gaps.
  for (size_t i = 1; i < chain.size(); ++i) EXPECT_EQ(chain[i].down_revision, chain[i - 1].id);
  EXPECT_EQ(migrations::revision_heads(), std::vector<std::string_view>{"5c1e8b3a7d90"});
}

}  // namespace
}  // namespace qv::core::db
