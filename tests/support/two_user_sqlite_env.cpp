/*
 * Gives each test a new SQLite file in a randomly named temporary folder, creates the engine and
 * tables, and stores the ids of the two users it inserts. The settings changed on the way are
 * recorded in a list that the teardown plays back.
 */
#include "two_user_sqlite_env.hpp"

#include <random>

#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/user_models.hpp"
#include "core/settings/settings.hpp"

namespace qv::test {

namespace fs = std::filesystem;

void TwoUserSqliteEnv::SetUp() {
  std::random_device rd;
  dir_ = fs::temp_directory_path() / ("qv-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir_);
  set_for_test("DATABASE_URL", "sqlite:///" + (dir_ / "test.db").string());
  configure();
  core::db::reset_engine();
  core::db::create_engine();
  auto session = core::db::open_session();
  core::db::create_all_tables(session);
  for (auto* who : {&alice_, &bob_}) {
    core::db::User user;
    user.username = who == &alice_ ? "alice" : "bob";
    user.hashed_password.assign(1, 'x');
    core::db::Table<core::db::User>::insert(session, user);
    *who = user.id;
  }
}

void TwoUserSqliteEnv::TearDown() {
  core::db::reset_engine();
  // Newest first, so that when a name was kept twice its oldest value is written last and wins:
  // saved as unset, then as "1", it ends unset.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) core::settings::set(it->first, *it->second);
    else core::settings::unset(it->first);
  }
  saved_.clear();
  // With an error code, a failed removal does not throw out of the teardown.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void TwoUserSqliteEnv::keep_setting(const std::string& name) { saved_.emplace_back(name, core::settings::get(name)); }

void TwoUserSqliteEnv::set_for_test(const std::string& name, const std::string& value) {
  keep_setting(name);
  core::settings::set(name, value);
}

}  // namespace qv::test
