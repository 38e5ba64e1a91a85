/*
 * Gives each database test its own temporary folder and database and points the settings at them.
 * SetUp sets DATABASE_URL before it resets the engine. TearDown resets the engine first, then
 * drops the PostgreSQL databases noted in pg_databases_, and removes the folder last, since the
 * SQLite files are in it.
 */
#include "db_test_env.hpp"

#include <unistd.h>

#include <atomic>
#include <random>

#include "core/settings/settings.hpp"
#include "pg_fixture.hpp"

namespace qv::test {

std::string engine_name(const ::testing::TestParamInfo<EngineKind>& info) {
  return info.param == EngineKind::sqlite ? "SQLite" : "PostgreSQL";
}

void PrintTo(EngineKind kind, std::ostream* out) { *out << (kind == EngineKind::sqlite ? "SQLite" : "PostgreSQL"); }

TempDir::TempDir() {
  // The process id and the counter keep the folders of running tests apart; the random number
  // keeps them apart from one left by an earlier process with the same id.
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("qv-db-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void DbEngineTest::SetUp() {
  temp_ = std::make_unique<TempDir>();
  core::settings::set("APP_DATA_DIRECTORY", temp_->path().string());
  core::settings::unset("MIGRATE_DATABASE_ON_STARTUP");
  if (pg()) {
    std::string why;
    PgCluster* cluster = PgCluster::acquire(&why);
    if (!cluster) {
      // The macro returns from SetUp, so the test body does not run; TearDown still does, with
      // pg_databases_ empty.
      GTEST_SKIP() << why;
    }
    std::string name;
    database_url_ = cluster->create_database(&name);
    pg_databases_.push_back(name);
  } else {
    database_url_ = "sqlite:///" + (temp_->path() / "test.db").string();
  }
  core::settings::set("DATABASE_URL", database_url_);
  core::db::reset_engine();
}

std::string DbEngineTest::another_database_url() {
  if (!pg()) return "sqlite:///" + (temp_->path() / ("other-" + std::to_string(++other_databases_) + ".db")).string();
  std::string name;
  const std::string url = PgCluster::acquire(nullptr)->create_database(&name);
  pg_databases_.push_back(name);
  return url;
}

void DbEngineTest::TearDown() {
  core::db::reset_engine();
  if (!pg_databases_.empty()) {
    if (PgCluster* cluster = PgCluster::acquire(nullptr))
      for (const auto& name : pg_databases_) cluster->drop_database(name);
  }
  core::settings::unset("DATABASE_URL");
  temp_.reset();
}

}  // namespace qv::test
