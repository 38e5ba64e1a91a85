#include "core/credentials/password_hashing.hpp"

namespace qv::core {

std::string LegacyAwarePasswordHelper::hash(std::string_view password) const { return argon2_hash(password); }

PasswordVerification LegacyAwarePasswordHelper::verify_and_update(std::string_view password,
                                                                  std::string_view stored_hash) const {
  if (stored_hash.starts_with(LEGACY_HASH_PREFIX)) {
    if (!verify_legacy_password_hash(password, stored_hash)) return {};
    return {true, hash(password)};
  }
  if (stored_hash.starts_with("$argon2")) {
    if (!argon2_verify(password, stored_hash)) return {};
    if (argon2_needs_rehash(stored_hash)) return {true, hash(password)};
    return {true, std::nullopt};
  }
  if (is_bcrypt_hash(stored_hash)) {
    if (!bcrypt_verify(password, stored_hash)) return {};
    return {true, hash(password)};
  }
  return {};
}

}  // namespace qv::core
