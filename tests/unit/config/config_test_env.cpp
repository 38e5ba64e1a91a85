/*
 * Gives each test its own directory with a configuration file path and an SQLite database, and
 * puts the process-wide settings back afterwards. SetUp saves the settings before it clears or
 * overwrites them, and TearDown restores them. A test that needs tables must call use_database,
 * because SetUp only sets the URL.
 */
#include "config_test_env.hpp"

#include <nlohmann/json.hpp>

#include <random>

#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/user_config/user_config_file_snapshot.hpp"
#include "core/user_config/user_config_store.hpp"

namespace qv::test {

namespace fs = std::filesystem;

void ConfigTestEnv::SetUp() {
  std::random_device rd;
  dir_ = fs::temp_directory_path() / ("qv-config-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir_);
  config_path_ = (dir_ / "config" / "userConfig.json").string();
  keep_settings({"USER_CONFIG_PATH", "DATABASE_URL", "APP_DATA_DIRECTORY", "CAN_CHANGE_KEYS", "DISABLE_AUTH"});
  for (auto name : core::settings::USER_CONFIG_VARIABLES) keep_settings({std::string(name)});
  // Must follow the saving loop, or the values to restore would already be gone.
  for (auto name : core::settings::USER_CONFIG_VARIABLES) core::settings::unset(name);
  core::settings::set("USER_CONFIG_PATH", config_path_);
  core::settings::set("APP_DATA_DIRECTORY", (dir_ / "app_data").string());
  core::settings::set("DATABASE_URL", "sqlite:///" + (dir_ / "test.db").string());
  core::forget_user_config_snapshot();
}

void ConfigTestEnv::TearDown() {
  // The engine goes first, since it may still hold the database file in the directory removed
  // below.
  core::db::reset_engine();
  for (const auto& [name, value] : saved_) {
    if (value) core::settings::set(name, *value);
    else core::settings::unset(name);
  }
  core::forget_user_config_snapshot();
  std::error_code ec;
  // With an error code, a failed removal does not throw.
  fs::remove_all(dir_, ec);
}

void ConfigTestEnv::keep_settings(std::initializer_list<std::string> names) {
  // An empty optional records that the setting was unset. Restoring runs in order, so for a name
  // saved twice the later value stands.
  for (const auto& n : names) saved_.emplace_back(n, core::settings::get(n));
}

void ConfigTestEnv::write_config(const Json& object) {
  core::update_user_config_file(config_path_, [&](Json) { return object; });
}

Json ConfigTestEnv::read_config() const { return core::read_user_config_file(config_path_); }

void ConfigTestEnv::use_database() {
  core::db::reset_engine();
  core::db::create_engine();
  auto session = core::db::open_session();
  core::db::create_all_tables(session);
}

}  // namespace qv::test
