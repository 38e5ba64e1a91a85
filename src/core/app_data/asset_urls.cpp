#include "core/app_data/asset_urls.hpp"
#include "core/app_data/installation_paths.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/app_data/app_data_access.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/owner_context.hpp"
#include "core/settings.hpp"
#include "core/settings_registry.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "util/utf8.hpp"
#include "web/url_decode.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool is_absolute_url(std::string_view v) { return starts_with(v, "http://") || starts_with(v, "https://"); }

bool is_served_path(std::string_view v) { return starts_with(v, "/app_data/") || starts_with(v, "/static/"); }

bool lexically_inside(const fs::path& candidate, const fs::path& root) {
  auto rel = candidate.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// The front end's public folder: nextjs/public beside the server's installation folder.
// The front end's public folder when a front end is installed beside the server; else the
// installation's own public folder, where setup puts the packaged font files.
fs::path frontend_public_folder() {
  const fs::path beside = installation_root().parent_path() / "nextjs" / "public";
  std::error_code ec;
  if (fs::is_directory(beside / "vendor", ec)) return beside;
  return installation_public_root();
}

}  // namespace

std::string absolute_fastapi_asset_url(std::string_view path) {
  std::string p = util::utf8::strip(path);
  if (p.empty() || is_absolute_url(p)) return p.empty() ? std::string(path) : p;
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (auto origin = settings::get_fastapi_public_base_url()) return *origin + p;
  return p;
}

std::optional<std::string> app_data_public_url(const std::filesystem::path& file) {
  const std::filesystem::path root = get_app_data_root();
  const std::filesystem::path absolute = file.is_absolute() ? file : root / file;
  // Lexically first; then with links resolved, for a root reached through a link (/tmp).
  for (bool resolve : {false, true}) {
    std::error_code ec;
    auto a = resolve ? std::filesystem::weakly_canonical(absolute, ec) : absolute.lexically_normal();
    auto r = resolve ? std::filesystem::weakly_canonical(root, ec) : root.lexically_normal();
    if (ec) continue;
    auto rel = a.lexically_relative(r);
    if (!rel.empty() && *rel.begin() != ".." && rel != ".") return absolute_fastapi_asset_url("/app_data/" + rel.generic_string());
  }
  return std::nullopt;
}

std::string filesystem_image_path_to_app_data_url(std::string_view value) {
  std::string v = util::utf8::strip(value);
  if (v.empty()) return std::string(value);
  if (is_absolute_url(v) || starts_with(v, "data:") || starts_with(v, "blob:")) return v;
  if (is_served_path(v)) return absolute_fastapi_asset_url(v);
  auto data = settings::get_app_data_directory_env();
  if (!data || data->empty()) return v;
  const fs::path images_root = fs::absolute(fs::path(*data) / "images").lexically_normal();
  const fs::path file = fs::absolute(fs::path(v)).lexically_normal();
  if (!lexically_inside(file, images_root)) return v;
  return absolute_fastapi_asset_url("/app_data/images/" + file.lexically_relative(images_root).generic_string());
}

Json filesystem_image_path_to_app_data_url(const Json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return value;
  return filesystem_image_path_to_app_data_url(value.get_ref<const std::string&>());
}

std::string normalize_slide_asset_url(std::string_view value) {
  std::string v = util::utf8::strip(value);
  if (v.empty()) return std::string(value);
  if (is_absolute_url(v) || starts_with(v, "data:") || starts_with(v, "blob:")) return v;
  if (is_served_path(v)) return absolute_fastapi_asset_url(v);
  return filesystem_image_path_to_app_data_url(v);
}

Json normalize_slide_asset_url(const Json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return value;
  return normalize_slide_asset_url(value.get_ref<const std::string&>());
}

std::optional<fs::path> existing_file_within(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::canonical(candidate, ec);
  if (ec) return std::nullopt;
  auto rel = real.lexically_relative(real_root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

bool app_data_permission_for_current_owner(std::string_view app_data_url) {
  auto parts = normalized_app_data_parts(app_data_url);
  if (!parts) return false;
  if (auto owner = get_current_owner_id()) return is_app_data_path_authorized(app_data_url, *owner, get_current_owner_is_admin());
  return settings::is_disable_auth_enabled() || is_shared_app_data_root((*parts)[0]);
}

bool is_app_data_request_authorized(std::string_view app_data_url, std::string_view user_id, bool is_admin) {
  if (!is_app_data_path_authorized(app_data_url, user_id, is_admin)) return false;
  auto data = settings::get_app_data_directory_env();
  if (!data || data->empty()) return true;
  auto parts = normalized_app_data_parts(app_data_url);
  fs::path candidate(*data);
  for (const auto& part : *parts) candidate /= part;
  auto file = existing_file_within(*data, candidate);
  if (!file) {
    // A link that leads out of the data folder is refused outright; a missing file is the
    // server's 404 to give.
    std::error_code ec;
    return !fs::is_symlink(candidate, ec) && !fs::exists(candidate, ec);
  }
  std::error_code ec;
  const fs::path rel = file->lexically_relative(fs::canonical(*data, ec));
  if (ec) return false;
  return is_app_data_path_authorized("/app_data/" + rel.generic_string(), user_id, is_admin);
}

namespace {

std::optional<fs::path> resolve_app_data_url(std::string_view path) {
  auto data = settings::get_app_data_directory_env();
  if (!data || data->empty() || !app_data_permission_for_current_owner(path)) return std::nullopt;
  auto parts = normalized_app_data_parts(path);
  fs::path candidate(*data);
  for (const auto& part : *parts) candidate /= part;
  auto file = existing_file_within(*data, candidate);
  if (!file) return std::nullopt;
  // Judge the file by where it really is: a link inside one user's folder to another's is not
  // a way into the other folder.
  std::error_code ec;
  const fs::path rel = file->lexically_relative(fs::canonical(*data, ec));
  if (ec || !app_data_permission_for_current_owner("/app_data/" + rel.generic_string())) return std::nullopt;
  return file;
}

std::optional<fs::path> resolve_absolute_file(const fs::path& path) {
  if (auto data = settings::get_app_data_directory_env(); data && !data->empty()) {
    if (auto file = existing_file_within(*data, path)) {
      std::error_code ec;
      const fs::path rel = file->lexically_relative(fs::canonical(*data, ec));
      if (ec || !app_data_permission_for_current_owner("/app_data/" + rel.generic_string())) return std::nullopt;
      return file;
    }
  }
  fs::path temp_area = configured_temp_root();
  if (auto owner = get_current_owner_id()) temp_area /= *owner;
  if (auto file = existing_file_within(temp_area, path)) return file;
  if (auto file = existing_file_within(installation_static_root(), path)) return file;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> resolve_app_path_to_filesystem(std::string_view value) {
  try {
    std::string path = util::utf8::strip(value);
    if (path.empty()) return std::nullopt;
    if (starts_with(path, "http") || starts_with(path, "file:")) path = web::percent_decode(url_path_part(path));
    if (starts_with(path, "/app_data/")) return resolve_app_data_url(path);
    if (starts_with(path, "/static/"))
      return existing_file_within(installation_static_root(), installation_static_root() / path.substr(8));
    if (starts_with(path, "/vendor/fonts/")) {
      const fs::path public_folder = frontend_public_folder();
      return existing_file_within(public_folder, public_folder / path.substr(1));
    }
    const fs::path p(path);
    if (p.is_absolute()) return resolve_absolute_file(p);
    const fs::path images = get_images_directory();
    return existing_file_within(images, images / p);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<fs::path> resolve_image_path_to_filesystem(std::string_view value) {
  return resolve_app_path_to_filesystem(value);
}

}  // namespace qv::core
