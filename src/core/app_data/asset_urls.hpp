#pragma once
// Conversions between files of the application-data folder and the URLs that slides and clients
// carry, and the way back from such a URL to a file, which never leaves the permitted folders.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::core {

// The path, prefixed with NEXT_PUBLIC_FAST_API when that is configured; http(s) URLs and empty
// texts stay as they are; a leading "/" is added when missing.
std::string absolute_fastapi_asset_url(std::string_view path);
// "/app_data/<path relative to the application-data folder>" through absolute_fastapi_asset_url
// for a file inside that folder (relative paths count from it); none for any other path.
std::optional<std::string> app_data_public_url(const std::filesystem::path& file);

// The browser form of a slide media reference: http(s), data: and blob: URLs trimmed;
// /app_data/ and /static/ paths through absolute_fastapi_asset_url; file paths under the images
// root as /app_data/images/... URLs. Non-text and empty values are given back unchanged.
Json normalize_slide_asset_url(const Json& value);
std::string normalize_slide_asset_url(std::string_view value);
inline std::string normalize_slide_asset_url(const std::string& value) {
  return normalize_slide_asset_url(std::string_view(value));
}
inline std::string normalize_slide_asset_url(const char* value) { return normalize_slide_asset_url(std::string_view(value)); }

// An /app_data/images/... URL for a file path under <APP_DATA_DIRECTORY>/images (compared
// lexically, no links followed), else the value trimmed.
Json filesystem_image_path_to_app_data_url(const Json& value);
std::string filesystem_image_path_to_app_data_url(std::string_view value);
inline std::string filesystem_image_path_to_app_data_url(const std::string& value) {
  return filesystem_image_path_to_app_data_url(std::string_view(value));
}
inline std::string filesystem_image_path_to_app_data_url(const char* value) {
  return filesystem_image_path_to_app_data_url(std::string_view(value));
}

// The real path of an existing regular file that the current owner may read, named by an
// /app_data/, /static/ or /vendor/fonts/ URL, an absolute path (application data, the owner's
// temporary folder, static) or a path relative to the owner's images folder; none otherwise.
// Files of the data folder must pass the serving rule (app_data_serving_rule.hpp) as well.
std::optional<std::filesystem::path> resolve_app_path_to_filesystem(std::string_view value);
std::optional<std::filesystem::path> resolve_image_path_to_filesystem(std::string_view value);

// The real path of `relative` below `root` when both resolve, it lies inside, and it is a
// regular file.
std::optional<std::filesystem::path> existing_file_within(const std::filesystem::path& root,
                                                          const std::filesystem::path& candidate);

// The access rule for a request of an /app_data URL, applied to the URL and, when it names an
// existing file, to the file's real place as well: a link inside one user's folder that leads
// to another folder is judged by where it leads. An existing file must also pass the serving
// rule (app_data_serving_rule.hpp); a missing one is allowed (the mount answers 404).
bool is_app_data_request_authorized(std::string_view app_data_url, std::string_view user_id, bool is_admin);

// Whether the current owner context may read the /app_data URL: with an owner the access rule;
// without one, well-formed segments and either authentication switched off or a shared root.
bool app_data_permission_for_current_owner(std::string_view app_data_url);

}  // namespace qv::core
