/*
 * Places the application data under the test's own directory and inserts image assets while acting
 * as a given owner.
 */
#include "theme_store_env.hpp"

#include "core/db/engine.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/owner/owner_context.hpp"

namespace qv::test {

void ThemeStoreEnv::configure() { set_for_test("APP_DATA_DIRECTORY", (dir_ / "app_data").string()); }

std::string ThemeStoreEnv::add_image(const std::string& owner, const std::string& path) {
  // The asset itself names no owner, so the scope has to be open before the insert.
  core::OwnerScope scope(owner, false);
  core::db::ImageAsset asset;
  asset.path = path;
  auto session = core::db::open_session();
  core::db::Table<core::db::ImageAsset>::insert(session, asset);
  return asset.id;
}

}  // namespace qv::test
