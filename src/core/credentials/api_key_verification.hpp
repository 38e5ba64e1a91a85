#pragma once
// The checks of an API key against its freshly loaded `api_keys` row and its user, in the order
// that keeps the expensive step last.
//
// `verify_api_key_with` runs every check; the caller supplies the two loads and, on success,
// writes back last_used_at (and the replacement hash, when one is given) and commits:
//
//   auto verified = verify_api_key_with(bearer_text,
//       [&](const std::string& key_id) -> std::optional<ApiKeyRowView> { ...SELECT by id... },
//       [&](const std::string& user_id) -> std::optional<User> { ...SELECT by id... },
//       db::get_current_utc_datetime());
//   if (!verified) -> 401
//   UPDATE api_keys SET last_used_at = now[, secret_hash = *verified->replacement_hash]; commit
//
// The row must be loaded from the database on every request (never cached): revocation, expiry
// and deletion are decided on it before the secret is looked at. Only the password check itself
// is remembered per process (verified_api_key_cache.hpp), tied to the row id and stored hash.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/credentials/api_key_format.hpp"
#include "core/credentials/verified_api_key_cache.hpp"
#include "core/db/timestamp.hpp"

namespace qv::core {

// The row columns the checks read.
struct ApiKeyRowView {
  std::string id;
  std::string user_id;
  std::string secret_hash;
  std::optional<db::Timestamp> revoked_at;
  db::Timestamp expires_at;  // a stored time without zone is UTC
};

struct ApiKeySecretCheck {
  bool valid = false;
  std::optional<std::string> replacement_hash;  // the new secret_hash, when the old one is not current
};

// Refused when the row is another key's, revoked, or expired (expires_at not later than now),
// or when the secret does not verify against secret_hash (the cache may vouch for that).
ApiKeySecretCheck check_api_key_row(const ParsedApiKey& parsed, const ApiKeyRowView& row, db::Timestamp now,
                                    VerifiedApiKeyCache& cache = verified_api_key_cache());

template <class User>
struct VerifiedApiKey {
  std::string api_key_id;
  User user;
  std::optional<std::string> replacement_hash;
};

template <class U>
concept ApiKeyUser = requires(const U& u) {
  { u.is_active } -> std::convertible_to<bool>;
};

// Parse, load the row, check it, load the user (which must exist and be active). None for any
// failure; nothing is written.
template <class RowLoader, class UserLoader>
auto verify_api_key_with(std::string_view key_text, RowLoader&& load_row, UserLoader&& load_user, db::Timestamp now,
                         VerifiedApiKeyCache& cache = verified_api_key_cache())
    -> std::optional<VerifiedApiKey<typename std::invoke_result_t<UserLoader, const std::string&>::value_type>>
  requires std::same_as<std::invoke_result_t<RowLoader, const std::string&>, std::optional<ApiKeyRowView>> &&
           ApiKeyUser<typename std::invoke_result_t<UserLoader, const std::string&>::value_type>
{
  auto parsed = parse_api_key(key_text);
  if (!parsed) return std::nullopt;
  const std::optional<ApiKeyRowView> row = std::forward<RowLoader>(load_row)(std::as_const(parsed->key_id));
  if (!row) return std::nullopt;
  auto check = check_api_key_row(*parsed, *row, now, cache);
  if (!check.valid) return std::nullopt;
  auto user = std::forward<UserLoader>(load_user)(std::as_const(row->user_id));
  if (!user || !static_cast<bool>(user->is_active)) return std::nullopt;
  using User = typename decltype(user)::value_type;
  return VerifiedApiKey<User>{row->id, std::move(*user), std::move(check.replacement_hash)};
}

}  // namespace qv::core
