#include "theme_store_env.hpp"

#include <random>

#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/db/models/user_models.hpp"
#include "core/owner_context.hpp"
#include "core/settings.hpp"

namespace qv::test {

namespace fs = std::filesystem;

void ThemeStoreEnv::SetUp() {
  std::random_device rd;
  dir_ = fs::temp_directory_path() / ("qv-themes-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir_);
  saved_url_ = core::settings::get("DATABASE_URL");
  saved_app_data_ = core::settings::get("APP_DATA_DIRECTORY");
  core::settings::set("DATABASE_URL", "sqlite:///" + (dir_ / "test.db").string());
  core::settings::set("APP_DATA_DIRECTORY", (dir_ / "app_data").string());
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

void ThemeStoreEnv::TearDown() {
  core::db::reset_engine();
  for (auto [name, value] : {std::pair{"DATABASE_URL", saved_url_}, std::pair{"APP_DATA_DIRECTORY", saved_app_data_}}) {
    if (value) core::settings::set(name, *value);
    else core::settings::unset(name);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string ThemeStoreEnv::add_image(const std::string& owner, const std::string& path) {
  core::OwnerScope scope(owner, false);
  core::db::ImageAsset asset;
  asset.path = path;
  auto session = core::db::open_session();
  core::db::Table<core::db::ImageAsset>::insert(session, asset);
  return asset.id;
}

}  // namespace qv::test
