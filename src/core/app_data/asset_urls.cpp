#include "core/app_data/asset_urls.hpp"
#include "core/app_data/installation_paths.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/app_data/app_data_access.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/app_data/app_data_serving_rule.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/temp_files/server_temp_tree.hpp"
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
  auto parts = normalized_app_data_parts(app_data_url);
  if (!is_app_data_asset_location(*parts)) return false;
  auto data = settings::get_app_data_directory_env();
  if (!data || data->empty()) return true;
  const AppDataFileLookup found = look_up_app_data_file(*parts);
  switch (found.state) {
    case AppDataFileState::missing:
      return true;  // the mount's 404 to give
    case AppDataFileState::refused:
      return false;
    case AppDataFileState::servable:
      break;
  }
  // Judged by where the file really is: a link inside one user's folder to another's is not a
  // way into the other folder.
  return is_app_data_path_authorized(app_data_url_from_parts(found.real_parts), user_id, is_admin);
}

namespace {

// A file of the data folder, named by its segments, that may be answered (and, with
// `owner_must_read`, that the current owner may read): its real path, else none.
std::optional<fs::path> readable_app_data_file(const std::vector<std::string>& parts, bool owner_must_read = true) {
  const AppDataFileLookup found = look_up_app_data_file(parts);
  if (found.state != AppDataFileState::servable) return std::nullopt;
  if (owner_must_read && !app_data_permission_for_current_owner(app_data_url_from_parts(found.real_parts)))
    return std::nullopt;
  return found.real_path;
}

// The segments of a file below the data folder (both taken as real paths), else none.
std::optional<std::vector<std::string>> data_folder_segments(const fs::path& real_file) {
  auto data = settings::get_app_data_directory_env();
  if (!data || data->empty()) return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(*data, ec);
  if (ec) return std::nullopt;
  const fs::path rel = real_file.lexically_relative(root);
  if (rel.empty() || *rel.begin() == ".." || rel == ".") return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& step : rel) parts.push_back(step.string());
  return parts;
}

bool lies_in_temp_root(const fs::path& real_file) {
  for (const fs::path& area : {configured_temp_root(), configured_shared_temp_root()}) {
    std::error_code ec;
    const fs::path root = fs::canonical(area, ec);
    if (ec) continue;
    auto rel = real_file.lexically_relative(root);
    if (!rel.empty() && *rel.begin() != "..") return true;
  }
  return false;
}

std::optional<fs::path> resolve_app_data_url(std::string_view path) {
  auto data = settings::get_app_data_directory_env();
  if (!data || data->empty() || !app_data_permission_for_current_owner(path)) return std::nullopt;
  return readable_app_data_file(*normalized_app_data_parts(path));
}

std::optional<fs::path> resolve_absolute_file(const fs::path& path) {
  if (auto data = settings::get_app_data_directory_env(); data && !data->empty()) {
    // A file of the data folder is judged as its /app_data URL would be, and that is final;
    // the temporary tree, wherever it is placed, is the temporary area's to judge.
    if (auto file = existing_file_within(*data, path); file && !lies_in_temp_root(*file)) {
      auto parts = data_folder_segments(*file);
      return parts ? readable_app_data_file(*parts) : std::nullopt;
    }
  }
  // The owner's part of this server's temporary folder and of the shared area.
  for (fs::path temp_area : {current_server_temp_folder(), configured_shared_temp_root()}) {
    if (auto owner = get_current_owner_id()) temp_area /= *owner;
    if (auto file = existing_file_within(temp_area, path)) return file;
  }
  if (auto file = existing_file_within(installation_static_root(), path)) return file;
  return std::nullopt;
}

// A path relative to the owner's images folder. That folder is the owner's own, so no access
// rule applies; but it lies in the data folder, whose hidden files it must not reach.
std::optional<fs::path> resolve_relative_image(const fs::path& relative) {
  const fs::path images = get_images_directory();
  auto file = existing_file_within(images, images / relative);
  if (!file) return std::nullopt;
  auto parts = data_folder_segments(*file);
  if (!parts) return settings::get_app_data_directory_env().value_or("").empty() ? file : std::nullopt;
  return readable_app_data_file(*parts, /*owner_must_read=*/false);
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
    return resolve_relative_image(p);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<fs::path> resolve_image_path_to_filesystem(std::string_view value) {
  return resolve_app_path_to_filesystem(value);
}

}  // namespace qv::core
