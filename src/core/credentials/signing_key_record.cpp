/*
 * Ties a database to one signing key through a fingerprint kept in a key-value row. At start-up
 * the check fetches the configured key, reads or inserts the record, and compares the two
 * fingerprints. Equal ones pass; a mismatch replaces the record when a setting permits it, and
 * otherwise stops the start with an exception.
 */
#include "core/credentials/signing_key_record.hpp"

#include <spdlog/spdlog.h>

#include <optional>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "core/credentials/auth_secret.hpp"
#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "util/crypto.hpp"

namespace qv::core {

namespace {

std::optional<std::string> recorded_fingerprint(db::DbSession& session) {
  auto row = db::Table<db::KeyValueSqlModel>::get(session, std::string(SIGNING_KEY_RECORD_ID));
  if (!row) return std::nullopt;
  auto it = row->value.find("fingerprint");
  // No row gives nullopt, which leads to an insert; a row without a readable fingerprint gives an
  // empty string instead, which cannot equal a 64-digit fingerprint and so counts as a different
  // key.
  if (it == row->value.end() || !it->is_string()) return std::string();
  return it->get<std::string>();
}

// The recorded fingerprint after this call: ours, or the one another server recorded first.
std::string record_unless_recorded(db::DbSession& session, const std::string& fingerprint) {
  if (auto recorded = recorded_fingerprint(session)) return *recorded;
  db::KeyValueSqlModel row;
  row.id = std::string(SIGNING_KEY_RECORD_ID);
  row.key = std::string(SIGNING_KEY_RECORD_KEY);
  row.value = Json{{"fingerprint", fingerprint}};
  try {
    db::Table<db::KeyValueSqlModel>::insert(session, row);
    return fingerprint;
  } catch (const db::IntegrityError&) {
    // The fixed id makes this insert fail when another server recorded its key after the read
    // above, so that server's fingerprint is read back and compared. A row that has vanished again
    // gives the empty string, a mismatch.
    return recorded_fingerprint(session).value_or(std::string());
  }
}

void replace_record(db::DbSession& session, const std::string& fingerprint) {
  db::Table<db::KeyValueSqlModel>::update(session, std::string(SIGNING_KEY_RECORD_ID),
                                          {{"value", db::json_param(Json{{"fingerprint", fingerprint}})}});
}

}  // namespace

std::string signing_key_fingerprint(std::string_view key) {
  return util::crypto::hex_encode(util::crypto::hmac_sha256(key, "quorvalen signing-key fingerprint v1"));
}

void check_signing_key_against_database() {
  std::string key;
  try {
    key = get_or_create_auth_secret();
  } catch (const AuthConfigurationError&) {
    return;  // no configuration file: nothing signs with a kept key
  }
  const std::string fingerprint = signing_key_fingerprint(key);
  auto session = db::open_session();
  const std::string recorded = record_unless_recorded(session, fingerprint);
  if (recorded == fingerprint) return;
  // Looked at only after a mismatch, so neither setting has an effect while the fingerprints
  // agree; one left on lets a later mismatch overwrite the record too.
  if (settings::is_truthy(settings::get("RESET_AUTH")) || settings::is_truthy(settings::get("SIGNING_KEY_CHANGED"))) {
    replace_record(session, fingerprint);
    spdlog::warn("Recorded this server's signing key as the database's; servers that hold the old key refuse to start "
                 "until they have this one.");
    return;
  }
  throw std::runtime_error(
      "the signing key (AUTH_SECRET_KEY of " + settings::get_user_config_path_env().value_or("") +
      ") is not the key the other servers of this database use. Give this server the configuration file they use, or "
      "copy their AUTH_SECRET_KEY into its file; after replacing the key on purpose, start once with "
      "SIGNING_KEY_CHANGED=true (sessions and API keys made with the old key stop working).");
}

}  // namespace qv::core
