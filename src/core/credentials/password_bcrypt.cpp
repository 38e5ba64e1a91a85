#include <crypt.h>

#include <memory>

#include "core/credentials/password_hashing.hpp"
#include "util/crypto.hpp"

namespace qv::core {

bool is_bcrypt_hash(std::string_view stored) {
  return stored.starts_with("$2a$") || stored.starts_with("$2b$") || stored.starts_with("$2y$");
}

bool bcrypt_verify(std::string_view password, std::string_view stored) {
  if (!is_bcrypt_hash(stored)) return false;
  if (password.find('\0') != std::string_view::npos || stored.find('\0') != std::string_view::npos) return false;
  // crypt_data is large (tens of KiB) and must start zeroed; keep it off the worker's stack.
  auto data = std::make_unique<crypt_data>();
  const std::string password_z(password), stored_z(stored);
  const char* out = crypt_r(password_z.c_str(), stored_z.c_str(), data.get());
  // libcrypt reports failure with NULL or a text beginning with "*", which never equals a hash.
  if (!out || out[0] == '*') return false;
  return util::crypto::constant_time_equal(out, stored);
}

}  // namespace qv::core
