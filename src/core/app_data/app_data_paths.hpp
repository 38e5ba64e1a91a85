#pragma once
// The application-data folder and its per-user folders, and the two path functions for
// read-only and writable locations.
#include <filesystem>
#include <string_view>

namespace qv::core {

inline constexpr std::string_view DEFAULT_APP_DATA_ROOT = "/tmp/quorvalen";

// APP_DATA_DIRECTORY, or /tmp/quorvalen when it is unset or empty.
std::filesystem::path get_app_data_root();

// <root>/<name>, or <root>/<name>/users/<owner id> with an owner in context; created with its
// parents on every call.
std::filesystem::path get_owned_app_data_directory(std::string_view name);
std::filesystem::path get_images_directory();
std::filesystem::path get_exports_directory();
std::filesystem::path get_uploads_directory();

// `relative` under the working directory (read-only resources: static, assets).
std::filesystem::path get_resource_path(std::string_view relative);
// `relative` under APP_DATA_DIRECTORY (trimmed) when set, else the working directory; the folder
// that holds it is created with its parents.
std::filesystem::path get_writable_path(std::string_view relative);

}  // namespace qv::core
