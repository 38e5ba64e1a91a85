#pragma once
// API keys: "sk-quorvalen-" + key id (16 lower-case hex digits, 8 random bytes) + "." + secret
// (40 random bytes, URL-safe base64 without padding: 54 characters).
//
// The key id is the row's primary key and travels in clear; only a password hash of the secret
// and a Fernet copy of the whole key text (for a later reveal) are stored. These are the pure
// steps; reading and writing the `api_keys` row is the caller's.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/credentials/fernet.hpp"
#include "core/db/timestamp.hpp"

namespace qv::core {

inline constexpr std::string_view API_KEY_PREFIX = "sk-quorvalen-";
inline constexpr std::string_view API_KEY_ID_PATTERN = "^[0-9a-f]{16}$";
inline constexpr size_t API_KEY_MIN_SECRET_LENGTH = 32;
inline constexpr std::string_view DEFAULT_API_KEY_LABEL = "API client";
inline constexpr int DEFAULT_EXPIRY_DAYS = 90;
inline constexpr int MAX_EXPIRY_DAYS = 365;

// Issuing with expiry days outside 1..MAX_EXPIRY_DAYS.
class ApiKeyExpiryError : public std::invalid_argument {
 public:
  ApiKeyExpiryError() : std::invalid_argument("expiry_days must be between 1 and 365") {}
};

struct ParsedApiKey {
  std::string key_id;
  std::string secret;
};

// 16 characters from 0-9 and a-f.
bool is_api_key_id(std::string_view text);
std::string format_api_key(std::string_view key_id, std::string_view secret);
// The prefix, then a key id and a secret of at least 32 characters split at the first ".".
std::optional<ParsedApiKey> parse_api_key(std::string_view text);

// The label as stored: trimmed, or "API client" when nothing is left.
std::string normalize_api_key_label(std::string_view label);

// The API-key cipher: Fernet keyed with the SHA-256 digest of the signing key text.
Fernet api_key_cipher(std::string_view auth_secret);
// The same for the current signing key (see get_or_create_auth_secret).
Fernet get_api_key_cipher();

// Everything a new `api_keys` row needs besides the user and creator ids.
struct NewApiKey {
  std::string id;               // key id, primary key
  std::string token;            // full key text: shown once, never stored in clear
  std::string label;            // normalised
  std::string secret_hash;      // current-form password hash of the secret alone
  std::string token_encrypted;  // Fernet token (ASCII) of the full key text
  db::Timestamp created_at;
  db::Timestamp expires_at;     // created_at + expiry_days
};
// Throws ApiKeyExpiryError for expiry days outside 1..365.
NewApiKey prepare_api_key(std::string_view label, long long expiry_days, const Fernet& cipher,
                          db::Timestamp now = db::get_current_utc_datetime());

// The full key text from a row's stored copy: none without a copy, when it does not decrypt
// under `cipher` (for instance after the signing key changed), is not UTF-8, is not a key, or
// names another key id than the row's.
std::optional<std::string> reveal_api_key_token(const std::optional<std::string>& token_encrypted,
                                                std::string_view row_id, const Fernet& cipher);

}  // namespace qv::core
