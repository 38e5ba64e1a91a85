/*
 * Settles a key in rising order of cost: the row's own facts, then the remembered result, then the
 * password hash. A success from the cache carries no replacement hash.
 */
#include "core/credentials/api_key_verification.hpp"

#include "core/credentials/password_hashing.hpp"
#include "util/crypto.hpp"

namespace qv::core {

ApiKeySecretCheck check_api_key_row(const ParsedApiKey& parsed, const ApiKeyRowView& row, db::Timestamp now,
                                    VerifiedApiKeyCache& cache) {
  // The cache is keyed by the whole key text, rebuilt from its parts (parsing loses nothing).
  const std::string key_text = format_api_key(parsed.key_id, parsed.secret);
  if (!util::crypto::constant_time_equal(parsed.key_id, row.id)) return {};
  if (row.revoked_at) return {};
  if (!(row.expires_at > now)) return {};
  if (cache.contains(key_text, row.id, row.secret_hash)) return {true, std::nullopt};
  auto result = PASSWORD_HELPER.verify_and_update(parsed.secret, row.secret_hash);
  if (!result.verified) {
    cache.forget(key_text);
    return {};
  }
  // Remembered under the replacement hash when there is one, since the caller writes that to the
  // row and later lookups compare with it.
  cache.remember(key_text, row.id, result.replacement_hash.value_or(row.secret_hash));
  return {true, std::move(result.replacement_hash)};
}

}  // namespace qv::core
