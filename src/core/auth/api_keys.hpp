#pragma once
// API keys against the `api_keys` table: issue, reveal and verify.
//
// Verification re-reads the key's row and its user on every request, so revocation, expiry, a
// deactivated or deleted user and the removal of every key by an auth reset take effect at once;
// only the Argon2 check of the secret is remembered per process (verified_api_key_cache.hpp).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/models/user_models.hpp"

namespace qv::core {

struct IssuedApiKey {
  db::ApiKey row;
  std::string token;  // the full key text; shown only in this answer and in a reveal
};

// Saves a new key for `user_id`, created by `creator_id`. Throws ApiKeyExpiryError for expiry
// days outside 1..365.
IssuedApiKey issue_api_key(db::DbSession& session, std::string_view user_id, std::string_view creator_id,
                           std::string_view label, long long expiry_days = 90);

// The full key text from the row's encrypted copy, or none when it cannot be read back under the
// current signing key.
std::optional<std::string> reveal_api_key(const db::ApiKey& row);

struct VerifiedApiKeyUser {
  std::string api_key_id;
  db::User user;
};

// How stale a key's last_used_at may get: a use is written when the stored one is older.
inline constexpr std::chrono::seconds API_KEY_USE_RECORD_INTERVAL{60};

// The key's id and user when the key is valid; none otherwise. A success writes last_used_at
// when the stored one is older than API_KEY_USE_RECORD_INTERVAL (or missing), and an upgraded
// secret hash, and commits them.
std::optional<VerifiedApiKeyUser> verify_api_key(db::DbSession& session, std::string_view key_text);

// Whether a request with this Authorization header checks a key this process has verified
// before: such a check reads two rows and computes (its use is written at most once an
// interval), where a key not met before runs Argon2 on the password-hash pool.
bool api_key_checked_before(std::string_view authorization);

}  // namespace qv::core
