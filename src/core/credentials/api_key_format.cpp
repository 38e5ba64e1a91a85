/*
 * Creates API keys, splits them into id and secret, and recovers the text of a stored one. A new
 * key is kept in two forms: its secret as a password hash and the whole token encrypted.
 * format_api_key and parse_api_key must stay mirror images, because reveal_api_key_token parses
 * what prepare_api_key formatted.
 */
#include "core/credentials/api_key_format.hpp"

#include <chrono>

#include "core/credentials/auth_secret.hpp"
#include "core/credentials/password_hashing.hpp"
#include "util/crypto.hpp"
#include "util/utf8.hpp"

namespace qv::core {

bool is_api_key_id(std::string_view text) {
  if (text.size() != 16) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string format_api_key(std::string_view key_id, std::string_view secret) {
  std::string out(API_KEY_PREFIX);
  out.append(key_id).append(1, '.').append(secret);
  return out;
}

std::optional<ParsedApiKey> parse_api_key(std::string_view text) {
  if (!text.starts_with(API_KEY_PREFIX)) return std::nullopt;
  text.remove_prefix(API_KEY_PREFIX.size());
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // The id cannot contain a dot, so the first one is the separator; later dots would belong to the
  // secret.
  const std::string_view key_id = text.substr(0, dot), secret = text.substr(dot + 1);
  if (!is_api_key_id(key_id) || secret.size() < API_KEY_MIN_SECRET_LENGTH) return std::nullopt;
  return ParsedApiKey{std::string(key_id), std::string(secret)};
}

std::string normalize_api_key_label(std::string_view label) {
  std::string trimmed = util::utf8::strip(label);
  return trimmed.empty() ? std::string(DEFAULT_API_KEY_LABEL) : trimmed;
}

// Hashing turns a secret of whatever length into the 32 bytes a Fernet key needs.
Fernet api_key_cipher(std::string_view auth_secret) { return Fernet(util::crypto::sha256(auth_secret)); }

Fernet get_api_key_cipher() { return api_key_cipher(get_or_create_auth_secret()); }

NewApiKey prepare_api_key(std::string_view label, long long expiry_days, const Fernet& cipher, db::Timestamp now) {
  if (expiry_days < 1 || expiry_days > MAX_EXPIRY_DAYS) throw ApiKeyExpiryError();
  NewApiKey key;
  key.id = util::crypto::hex_encode(util::crypto::random_bytes(8));
  // 40 random bytes give 54 characters without padding, and the URL-safe alphabet has no dot to
  // confuse the parser.
  const std::string secret = util::crypto::base64url_encode(util::crypto::random_bytes(40), false);
  key.token = format_api_key(key.id, secret);
  key.label = normalize_api_key_label(label);
  key.secret_hash = PASSWORD_HELPER.hash(secret);
  key.token_encrypted = cipher.encrypt(key.token);
  key.created_at = now;
  key.expires_at = now + std::chrono::days(expiry_days);
  return key;
}

std::optional<std::string> reveal_api_key_token(const std::optional<std::string>& token_encrypted,
                                                std::string_view row_id, const Fernet& cipher) {
  if (!token_encrypted || token_encrypted->empty()) return std::nullopt;
  auto text = cipher.decrypt(*token_encrypted);
  if (!text || !util::utf8::is_valid(*text)) return std::nullopt;
  auto parsed = parse_api_key(*text);
  // An encrypted token copied from another row decrypts under the same cipher, but its id does not
  // match this row, so nothing is revealed.
  if (!parsed || parsed->key_id != row_id) return std::nullopt;
  return text;
}

}  // namespace qv::core
