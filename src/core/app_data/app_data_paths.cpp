/*
 * Works out folder locations from the settings, the owner in context and the working directory.
 * The images, exports and uploads getters build on the data root, while get_writable_path reads
 * the setting itself and falls back to the working directory. No result is kept here, so a change
 * of owner counts from the next call.
 */
#include "core/app_data/app_data_paths.hpp"

#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "util/utf8.hpp"

namespace qv::core {

namespace fs = std::filesystem;

fs::path get_app_data_root() {
  auto dir = settings::get_app_data_directory_env();
  if (!dir || dir->empty()) return fs::path(DEFAULT_APP_DATA_ROOT);
  return fs::path(*dir);
}

fs::path get_owned_app_data_directory(std::string_view name) {
  fs::path dir = get_app_data_root() / std::string(name);
  // Owner "u1" and name "images" give <root>/images/users/u1, the layout
  // is_app_data_path_authorized matches against.
  if (auto owner = get_current_owner_id()) dir = dir / "users" / *owner;
  fs::create_directories(dir);
  return dir;
}

fs::path get_images_directory() { return get_owned_app_data_directory("images"); }
fs::path get_exports_directory() { return get_owned_app_data_directory("exports"); }
fs::path get_uploads_directory() { return get_owned_app_data_directory("uploads"); }

fs::path get_resource_path(std::string_view relative) { return fs::absolute(fs::current_path() / std::string(relative)); }

fs::path get_writable_path(std::string_view relative) {
  auto configured = settings::get_app_data_directory_env();
  std::string base = configured ? util::utf8::strip(*configured) : std::string();
  fs::path path = (base.empty() ? fs::current_path() : fs::path(base)) / std::string(relative);
  path = fs::absolute(path);
  // The last component is not created, so it can name a file still to be written.
  fs::create_directories(path.parent_path());
  return path;
}

}  // namespace qv::core
