/*
 * Gives a test its own SQLite file with two users, keeping their row ids in alice_ and bob_. SetUp
 * saves two settings before changing the database one, and TearDown drops the engine before
 * restoring them.
 */
#include "tasks_test_env.hpp"

#include <random>

#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/user_models.hpp"
#include "core/settings.hpp"

namespace qv::test {

namespace fs = std::filesystem;

void TasksTestEnv::SetUp() {
  std::random_device rd;
  dir_ = fs::temp_directory_path() / ("qv-tasks-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir_);
  saved_url_ = core::settings::get("DATABASE_URL");
  saved_private_ = core::settings::get("WEBHOOK_ALLOW_PRIVATE_ADDRESSES");
  core::settings::set("DATABASE_URL", "sqlite:///" + (dir_ / "test.db").string());
  // Comes after the new DATABASE_URL is set, so the engine created next belongs to this test's
  // file.
  core::db::reset_engine();
  core::db::create_engine();
  auto session = core::db::open_session();
  core::db::create_all_tables(session);
  for (auto* who : {&alice_, &bob_}) {
    core::db::User user;
    user.username = who == &alice_ ? "alice" : "bob";
    user.hashed_password = "x";
    core::db::Table<core::db::User>::insert(session, user);
    *who = user.id;
  }
}

void TasksTestEnv::TearDown() {
  core::db::reset_engine();
  // An empty optional means the setting was absent before, so it is unset.
  for (auto [name, value] : {std::pair{"DATABASE_URL", saved_url_}, std::pair{"WEBHOOK_ALLOW_PRIVATE_ADDRESSES", saved_private_}}) {
    if (value) core::settings::set(name, *value);
    else core::settings::unset(name);
  }
  // With an error_code, a failed removal does not throw.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace qv::test
