#pragma once
// Password hashes: the current Argon2id form, the bcrypt hashes of accounts made elsewhere, and
// the "pbkdf2_sha256$..." form of the older single-account settings.
//
// Only Argon2id with the parameters below is the current form; a password verified against any
// other accepted hash comes back with a replacement, which the caller stores (upgrade on use).
// Every check compares in constant time and never throws on a malformed stored hash.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::core {

// The cost parameters of new hashes (the usual Argon2id defaults: 64 MiB, 3 passes, 4 lanes).
inline constexpr uint32_t ARGON2_TIME_COST = 3;
inline constexpr uint32_t ARGON2_MEMORY_COST_KIB = 65536;
inline constexpr uint32_t ARGON2_PARALLELISM = 4;
inline constexpr uint32_t ARGON2_HASH_LENGTH = 32;
inline constexpr uint32_t ARGON2_SALT_LENGTH = 16;

inline constexpr std::string_view LEGACY_HASH_PREFIX = "pbkdf2_sha256$";

// "$argon2id$v=19$m=65536,t=3,p=4$<salt>$<hash>" with a fresh random salt.
std::string argon2_hash(std::string_view password);
// Any encoded Argon2 hash ($argon2id$, $argon2i$, $argon2d$, any parameters).
bool argon2_verify(std::string_view password, std::string_view encoded);
// True unless `encoded` is Argon2id, version 19, with exactly the current parameters, salt and
// hash lengths (an unreadable hash needs a rehash too).
bool argon2_needs_rehash(std::string_view encoded);

bool is_bcrypt_hash(std::string_view stored);  // "$2a$", "$2b$" or "$2y$"
// Through libcrypt's crypt_r. A password with a NUL byte never verifies (crypt takes C strings).
bool bcrypt_verify(std::string_view password, std::string_view stored);

// "pbkdf2_sha256$<iterations>$<salt>$<digest>": salt and digest in URL-safe base64 without
// padding; PBKDF2-HMAC-SHA-256 of the password over the salt gives 32 bytes that must equal the
// digest. Any other shape does not verify.
bool verify_legacy_password_hash(std::string_view password, std::string_view stored_hash);

struct PasswordVerification {
  bool verified = false;
  std::optional<std::string> replacement_hash;  // set only when verified and not current
};

class LegacyAwarePasswordHelper {
 public:
  // A new hash in the current form.
  std::string hash(std::string_view password) const;
  // Legacy "pbkdf2_sha256$" hashes, Argon2 and bcrypt are accepted; anything else is refused.
  PasswordVerification verify_and_update(std::string_view password, std::string_view stored_hash) const;
};

inline constexpr LegacyAwarePasswordHelper PASSWORD_HELPER{};

}  // namespace qv::core
