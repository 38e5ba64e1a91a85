#include "core/auth/api_keys.hpp"

#include "core/auth/user_accounts.hpp"
#include "core/credentials/api_key_format.hpp"
#include "core/credentials/api_key_verification.hpp"
#include "core/credentials/bearer_token.hpp"
#include "core/credentials/verified_api_key_cache.hpp"
#include "core/db/table.hpp"

namespace qv::core {

IssuedApiKey issue_api_key(db::DbSession& session, std::string_view user_id, std::string_view creator_id,
                           std::string_view label, long long expiry_days) {
  NewApiKey fresh = prepare_api_key(label, expiry_days, get_api_key_cipher());
  db::ApiKey row;
  row.id = fresh.id;
  row.user_id = std::string(user_id);
  row.created_by_id = std::string(creator_id);
  row.label = fresh.label;
  row.secret_hash = fresh.secret_hash;
  row.token_encrypted = fresh.token_encrypted;
  row.created_at = fresh.created_at;
  row.expires_at = fresh.expires_at;
  db::Table<db::ApiKey>::insert(session, row);
  return {std::move(row), std::move(fresh.token)};
}

std::optional<std::string> reveal_api_key(const db::ApiKey& row) {
  if (!row.token_encrypted) return std::nullopt;
  return reveal_api_key_token(row.token_encrypted, row.id, get_api_key_cipher());
}

std::optional<VerifiedApiKeyUser> verify_api_key(db::DbSession& session, std::string_view key_text) {
  const auto now = db::get_current_utc_datetime();
  std::optional<db::Timestamp> last_used;
  auto verified = verify_api_key_with(
      key_text,
      [&](const std::string& key_id) -> std::optional<ApiKeyRowView> {
        auto row = db::Table<db::ApiKey>::get(session, key_id);
        if (!row) return std::nullopt;
        last_used = row->last_used_at;
        return ApiKeyRowView{row->id, row->user_id, row->secret_hash, row->revoked_at, row->expires_at};
      },
      [&](const std::string& user_id) { return load_user_by_id(session, user_id); }, now);
  if (!verified) return std::nullopt;
  // The use is written when the row's last one is older than the interval (decided on the row
  // just read, so every server of a shared database keeps to it): a commit per request waited
  // for the log's sync on every call a script made with its key.
  db::Assignments changes;
  if (!last_used || now - *last_used >= API_KEY_USE_RECORD_INTERVAL || *last_used > now)
    changes.emplace_back("last_used_at", db::Param(now));
  if (verified->replacement_hash) changes.emplace_back("secret_hash", db::Param(*verified->replacement_hash));
  if (!changes.empty()) db::Table<db::ApiKey>::update(session, verified->api_key_id, changes);
  return VerifiedApiKeyUser{std::move(verified->api_key_id), std::move(verified->user)};
}

bool api_key_checked_before(std::string_view authorization) {
  const auto key = bearer_token_from_authorization(authorization);
  return key && verified_api_key_cache().holds(*key);
}

}  // namespace qv::core
