/*
 * Hashes new passwords and checks stored ones on the hash threads, while the caller waits for the
 * result. The prefix of the stored hash picks one verifier; a match in any form but the current
 * one also returns a fresh Argon2id hash.
 */
#include "core/credentials/password_hashing.hpp"

#include "core/credentials/password_hash_pool.hpp"

namespace qv::core {

namespace {

PasswordVerification verify_on_this_thread(std::string_view password, std::string_view stored_hash);

}  // namespace

std::string LegacyAwarePasswordHelper::hash(std::string_view password) const {
  std::string out;
  run_password_work([&] { out = argon2_hash(password); });
  return out;
}

PasswordVerification LegacyAwarePasswordHelper::verify_and_update(std::string_view password,
                                                                  std::string_view stored_hash) const {
  PasswordVerification out;
  run_password_work([&] { out = verify_on_this_thread(password, stored_hash); });
  return out;
}

namespace {

PasswordVerification verify_on_this_thread(std::string_view password, std::string_view stored_hash) {
  // Calls argon2_hash directly because this already runs on a hash thread; the member hash() would
  // submit a second job and wait for it from inside the first.
  const auto hash = [](std::string_view p) { return argon2_hash(p); };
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

}  // namespace

}  // namespace qv::core
