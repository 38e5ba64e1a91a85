#pragma once
// The one stored link to the cloud account: row 1 of quorvalen_cloud_provider, its access token
// kept as a Fernet token under a key derived from the installation's auth secret. Every user of
// the installation is served by this one link.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/db/models/settings_models.hpp"

namespace qv::core::db {
class DbSession;
}

namespace qv::core {

inline constexpr long long GLOBAL_PROVIDER_ID = 1;
// The token life assumed when the cloud names none (30 days).
inline constexpr long long DEFAULT_CLOUD_TOKEN_LIFE_SECONDS = 2592000;

// The Fernet key text of the token cipher: SHA-256 of a fixed build label followed by the
// auth secret, as URL-safe base64 with padding. A new auth secret makes stored tokens unreadable.
std::string quorvalen_token_fernet_key();
std::string encrypt_quorvalen_access_token(std::string_view token);
// Throws QuorvalenCloudError 401 when the value cannot be decrypted with the current key.
std::string decrypt_quorvalen_access_token(std::string_view stored);

// Row 1 when it was written under `issuer`; with `for_update` read under a row lock (callers
// then hold an open transaction).
std::optional<db::QuorvalenCloudProvider> get_quorvalen_provider(db::DbSession& session, const std::string& issuer,
                                                                 bool for_update = false);

// The row holds a non-empty encrypted token whose expiry lies after now.
bool has_cloud_credentials(const std::optional<db::QuorvalenCloudProvider>& row);

// Overwrites (or creates) row 1 with this account and token, expiring now + max(1, expires_in)
// seconds, in one transaction under the row lock; the stored row.
db::QuorvalenCloudProvider store_quorvalen_credentials(db::DbSession& session, const std::string& issuer,
                                                       const std::string& subject, const std::string& email,
                                                       std::string_view access_token, long long expires_in);

// The decrypted token and its row. QuorvalenCloudError 401 without valid credentials, for an
// undecryptable value, or for an empty token.
std::pair<std::string, db::QuorvalenCloudProvider> get_valid_quorvalen_access_token(db::DbSession& session,
                                                                                    const std::string& issuer);

// Deletes row 1 (whatever issuer it names).
void clear_quorvalen_provider(db::DbSession& session);

}  // namespace qv::core
