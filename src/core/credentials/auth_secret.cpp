#include "core/credentials/auth_secret.hpp"

#include <nlohmann/json.hpp>

#include "core/settings/settings_registry.hpp"
#include "core/user_config/user_config_file_snapshot.hpp"
#include "core/user_config/user_config_store.hpp"
#include "util/crypto.hpp"
#include "util/utf8.hpp"

namespace qv::core {
namespace {

constexpr const char* NO_CONFIG_PATH = "USER_CONFIG_PATH is not set";

std::optional<std::string> config_path() {
  auto path = settings::get_user_config_path_env();
  if (!path || path->empty()) return std::nullopt;
  return path;
}

std::optional<std::string> non_empty_text(const Json& config, std::string_view key) {
  auto it = config.find(key);
  if (it == config.end() || !it->is_string()) return std::nullopt;
  auto text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::string require_config_path() {
  auto path = config_path();
  if (!path) throw AuthConfigurationError(NO_CONFIG_PATH);
  return *path;
}

}  // namespace

std::string generate_auth_secret() { return util::crypto::base64url_encode(util::crypto::random_bytes(32), false); }

std::string get_or_create_auth_secret() {
  if (auto path = config_path()) {
    // The snapshot is the file's content as of this call: it is read again whenever the file
    // (or its backup) changed on disk, so a key written by another process is seen at once.
    if (auto key = non_empty_text(load_user_config_snapshot(*path)->raw, "AUTH_SECRET_KEY")) return *key;
  }
  const std::string path = require_config_path();
  // The check is repeated under the lock: another thread or process may have made the key
  // since the unlocked read above, and its key must win.
  std::string key;
  update_user_config_file(path, [&key](Json config) {
    if (auto existing = non_empty_text(config, "AUTH_SECRET_KEY")) {
      key = *existing;
    } else {
      key = generate_auth_secret();
      config["AUTH_SECRET_KEY"] = key;
    }
    return config;
  });
  return key;
}

void persist_admin_credentials(std::string_view username, std::string_view password_hash, bool rotate_secret) {
  const std::string path = require_config_path();
  const std::string name = util::utf8::strip(username);
  const std::string hash(password_hash);
  update_user_config_file(path, [&](Json config) {
    config["AUTH_USERNAME"] = name;
    config["AUTH_PASSWORD_HASH"] = hash;
    if (rotate_secret || !non_empty_text(config, "AUTH_SECRET_KEY")) config["AUTH_SECRET_KEY"] = generate_auth_secret();
    return config;
  });
}

LegacyAdminCredentials get_legacy_admin_credentials() {
  LegacyAdminCredentials out;
  auto path = config_path();
  if (!path) return out;
  const Json config = read_user_config_file(*path);
  if (auto name = non_empty_text(config, "AUTH_USERNAME")) {
    std::string trimmed = util::utf8::strip(*name);
    if (!trimmed.empty()) out.username = std::move(trimmed);
  }
  out.password_hash = non_empty_text(config, "AUTH_PASSWORD_HASH");
  return out;
}

}  // namespace qv::core
