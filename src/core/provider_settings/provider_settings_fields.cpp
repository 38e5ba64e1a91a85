/*
 * Decides which provider settings a request may change and how secrets travel to and from the
 * client. Masking replaces stored secrets with a placeholder on the way out, and restoring swaps
 * the placeholder back for the stored value on the way in. Merging lays the incoming settings over
 * the existing ones and then corrects the fields with special rules, using fixed field lists. Key
 * classification by prefix or suffix ignores case.
 */
#include "core/provider_settings/provider_settings_fields.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv::core {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Null, an empty text, false, zero, an empty list or object.
bool is_empty_value(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0.0;
  if (v.is_array() || v.is_object()) return v.empty();
  return false;
}

// Narrower than is_empty_value: false, 0 and an empty object do not count as cleared, so an
// optional field can be set to them without being removed.
bool is_cleared_value(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty());
}

template <size_t N>
bool contains(const std::array<std::string, N>& set, std::string_view key) {
  return std::find(set.begin(), set.end(), key) != set.end();
}

}  // namespace

bool is_oauth_managed_field(std::string_view key) {
  return contains(CODEX_MANAGED_FIELDS, key) || contains(QUORVALEN_STATUS_FIELDS, key);
}

// The prefix must open the name: "auth_mode" matches, "OAUTH_MODE" does not.
bool is_auth_key(std::string_view key) { return upper(key).rfind("AUTH_", 0) == 0; }

Json sanitize_provider_settings(const Json& config) {
  Json out = Json::object();
  // A config that is not an object becomes an empty one, so the merge can index both sides without
  // checking.
  if (!config.is_object()) return out;
  for (auto it = config.begin(); it != config.end(); ++it)
    if (!is_auth_key(it.key())) out[it.key()] = it.value();
  return out;
}

Json merge_provider_settings(const Json& existing_config, const Json& incoming_config) {
  const Json existing = sanitize_provider_settings(existing_config);
  const Json incoming = sanitize_provider_settings(incoming_config);
  Json merged = existing;
  for (auto it = incoming.begin(); it != incoming.end(); ++it) merged[it.key()] = it.value();

  // Tokens and account facts change only through the Codex token save, and status values are
  // never stored from a request: whatever the change says, the stored value stands.
  auto keep_existing = [&](const std::string& key) {
    if (existing.contains(key)) merged[key] = existing[key];
    else merged.erase(key);
  };
  for (const auto& key : CODEX_MANAGED_FIELDS) keep_existing(key);
  for (const auto& key : QUORVALEN_STATUS_FIELDS) keep_existing(key);
  for (const auto& key : EMPTY_VALUE_PRESERVED_FIELDS) {
    const auto in = incoming.find(key);
    // An absent key counts as empty too. With "abc" stored, an incoming "", null or false leaves
    // "abc"; with nothing stored, the incoming value stays as it came.
    const bool empty_change = in == incoming.end() || is_empty_value(*in);
    if (empty_change && existing.contains(key)) merged[key] = existing[key];
  }
  for (const auto& key : OPTIONAL_ADVANCED_FIELDS) {
    const auto in = incoming.find(key);
    // Only a key that was sent and cleared is removed; a key left out of the request keeps its
    // stored value.
    if (in != incoming.end() && is_cleared_value(*in)) merged.erase(key);
  }
  return merged;
}

// "aws_access_key_id" and "api_token" match, while "MAX_TOKENS" does not, because the suffix must
// end the name. SECRET and PASSWORD match anywhere in it.
bool is_secret_setting_key(std::string_view key) {
  const std::string name = upper(key);
  return ends_with(name, "_KEY") || ends_with(name, "_KEY_ID") || ends_with(name, "_TOKEN") ||
         name.find("SECRET") != std::string::npos || name.find("PASSWORD") != std::string::npos;
}

Json mask_provider_settings_secrets(const Json& config) {
  Json out = config;
  if (!out.is_object()) return out;
  for (auto it = out.begin(); it != out.end(); ++it)
    if (is_secret_setting_key(it.key()) && !is_empty_value(it.value()))
      it.value() = std::string(CONFIGURED_SECRET_PLACEHOLDER);
  return out;
}

Json restore_masked_secrets(const Json& incoming, const Json& existing) {
  if (!incoming.is_object()) return incoming;
  Json out = Json::object();
  for (auto it = incoming.begin(); it != incoming.end(); ++it) {
    const bool placeholder = it.value().is_string() && it.value().get_ref<const std::string&>() ==
                                                           CONFIGURED_SECRET_PLACEHOLDER;
    // The placeholder has its special meaning only under a secret key; elsewhere it is ordinary
    // text and is kept.
    if (!placeholder || !is_secret_setting_key(it.key())) {
      out[it.key()] = it.value();
      continue;
    }
    if (existing.is_object()) {
      // With no stored value the key is left out, so the placeholder itself never ends up as the
      // secret.
      if (auto stored = existing.find(it.key()); stored != existing.end()) out[it.key()] = *stored;
    }
  }
  return out;
}

}  // namespace qv::core
