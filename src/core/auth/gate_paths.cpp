/*
 * Classifies request paths by prefix or exact match, without touching the request or the database.
 */
#include "core/auth/gate_paths.hpp"

#include <algorithm>

#include "core/app_data/app_data_access.hpp"

namespace qv::core {

namespace {

// substr stops at the end of the text, so a path shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

bool is_public_auth_path(std::string_view path) {
  return std::find(PUBLIC_AUTH_PATHS.begin(), PUBLIC_AUTH_PATHS.end(), path) != PUBLIC_AUTH_PATHS.end();
}

bool path_requires_auth(std::string_view path, std::string_view raw_path) {
  if (starts_with(path, "/api/")) return true;
  for (auto prefix : PUBLIC_APP_DATA_PREFIXES) {
    if (!starts_with(path, prefix)) continue;
    auto parts = normalized_app_data_parts(raw_path);
    // The decoded prefix alone does not open a path: the first segment of the raw path must be a
    // shared root too. Otherwise the loop ends and the general application-data rule below asks
    // for a caller.
    if (parts && is_shared_app_data_root(parts->front())) return false;
  }
  if (starts_with(path, APP_DATA_URL_PREFIX)) return true;
  return std::find(PROTECTED_DOC_PATHS.begin(), PROTECTED_DOC_PATHS.end(), path) != PROTECTED_DOC_PATHS.end();
}

bool is_admin_only_path(std::string_view method, std::string_view path) {
  if (starts_with(path, "/api/v1/admin/") || starts_with(path, "/api/v1/ppt/codex/auth/")) return true;
  if ((method == "POST" || method == "DELETE") && starts_with(path, "/api/v1/ppt/fonts/")) return true;
  return method == "POST" && path == "/api/v1/ppt/ollama/models/pull";
}

}  // namespace qv::core
