/*
 * Finds the cloud file paths in a JSON value and remembers which local user they belong to.
 * cloud_asset_paths_in scans the value and keeps paths under the given cloud subject,
 * record_cloud_asset_owner writes one key-value row per path and user, and is_cloud_asset_owned_by
 * later tests for that row. Writer and reader meet only in asset_owner_key, so both must pass the
 * path in the form cloud_asset_path returns.
 */
#include "ai/cloud_proxy/cloud_asset_owners.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "ai/cloud_proxy/cloud_route_sets.hpp"
#include "core/app_data/app_data_access.hpp"
#include "core/db/engine.hpp"
#include "core/db/key_value_row.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/db/table.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::ai::cloud_proxy {

namespace {

constexpr std::string_view APP_DATA_MARK = "/app_data/";
constexpr std::string_view ASSET_OWNER_KEY_PREFIX = "quorvalen_cloud_asset:";

// Per-user keys of the shared key-value table end in ":" and the user's id.
std::string asset_owner_key(const std::string& path, const std::string& owner_id) {
  // The caller must have checked that owner_id is a UUID, since the parsed result is used without
  // a test. Parsing gives the writer and the reader the same spelling of the id.
  return std::string(ASSET_OWNER_KEY_PREFIX) + path + ":" + *core::parse_uuid(owner_id);
}

// Paths may sit inside markup or prose, so quotes, brackets, blanks and the start of a query or
// fragment end them.
bool ends_path(char c) {
  return c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ')' || c == '(' ||
         c == '<' || c == '>' || c == '?' || c == '#' || c == ',' || c == ';' || c == '\\';
}

void collect(const Json& value, const std::string& subject, std::vector<std::string>& out) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // The search resumes one character after the last mark, not at the end of the path, so a mark
    // inside a longer text is tried as well. Duplicates are dropped and the order of first
    // appearance is kept.
    for (std::size_t at = text.find(APP_DATA_MARK); at != std::string::npos; at = text.find(APP_DATA_MARK, at + 1)) {
      std::size_t end = at;
      while (end < text.size() && !ends_path(text[end])) ++end;
      if (auto path = cloud_asset_path(std::string_view(text).substr(at, end - at), subject))
        if (std::find(out.begin(), out.end(), *path) == out.end()) out.push_back(std::move(*path));
    }
  } else if (value.is_object() || value.is_array()) {
    // Iterating over an object visits its values only, so paths used as keys are not found.
    for (const auto& item : value) collect(item, subject, out);
  }
}

}  // namespace

std::optional<std::string> cloud_asset_path(std::string_view text, const std::string& cloud_subject) {
  if (!is_private_asset_path(text)) return std::nullopt;
  const auto parts = core::normalized_app_data_parts(text);
  // Four parts are the least that can name a file: "images", "users", the id and "a.png" give
  // "/app_data/images/users/<id>/a.png".
  if (!parts || parts->size() < 4 || (*parts)[1] != "users") return std::nullopt;
  const auto id = core::parse_uuid((*parts)[2]);
  // The test for a missing id is needed because two failed parses would compare equal.
  if (!id || id != core::parse_uuid(cloud_subject)) return std::nullopt;
  std::string path(APP_DATA_MARK.substr(0, APP_DATA_MARK.size() - 1));
  for (const auto& part : *parts) path += "/" + part;
  return path;
}

std::vector<std::string> cloud_asset_paths_in(const Json& value, const std::string& cloud_subject) {
  std::vector<std::string> out;
  if (core::parse_uuid(cloud_subject)) collect(value, cloud_subject, out);
  return out;
}

void record_cloud_asset_owner(const std::optional<std::string>& owner_id, const std::vector<std::string>& paths) {
  if (!owner_id || !core::parse_uuid(*owner_id) || paths.empty()) return;
  // Failures are logged and not passed on, so the caller carries on. A path left without a row is
  // then reported as not owned.
  try {
    auto session = core::db::open_session();
    for (const auto& path : paths) {
      // A record made meanwhile by another request or server says the same and stays.
      core::db::insert_key_value_if_absent(session, asset_owner_key(path, *owner_id),
                                           Json{{"path", path}, {"owner_id", *core::parse_uuid(*owner_id)}});
    }
  } catch (const std::exception& e) {
    spdlog::warn("Could not record the owner of cloud files: {}", e.what());
  }
}

bool is_cloud_asset_owned_by(const std::string& path, const std::string& owner_id) {
  // Must precede asset_owner_key, which relies on a valid id. Unlike recording, a database error
  // in this lookup reaches the caller.
  if (!core::parse_uuid(owner_id)) return false;
  auto session = core::db::open_session();
  return core::db::Query<core::db::KeyValueSqlModel>()
      .where("\"keyvaluesqlmodel\".\"key\" = ?", {asset_owner_key(path, owner_id)})
      .first(session)
      .has_value();
}

}  // namespace qv::ai::cloud_proxy
