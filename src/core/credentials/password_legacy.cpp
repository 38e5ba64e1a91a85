/*
 * Checks a password against a stored PBKDF2 hash: splits it into four fields, derives 32 bytes
 * with the stored salt and count, and compares them with the stored digest.
 */
#include "core/credentials/password_hashing.hpp"
#include "util/crypto.hpp"

namespace qv::core {
namespace {

// A stored hash comes from the configuration file; an absurd count must not stall a login.
constexpr unsigned long MAX_LEGACY_ITERATIONS = 10'000'000;

std::optional<unsigned long> parse_iterations(std::string_view text) {
  // At most nine digits keep n within 999,999,999, so the loop cannot overflow even a 32-bit
  // unsigned long; the range check below then refuses 0 and counts above 10,000,000.
  if (text.empty() || text.size() > 9) return std::nullopt;
  unsigned long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n < 1 || n > MAX_LEGACY_ITERATIONS) return std::nullopt;
  return n;
}

}  // namespace

bool verify_legacy_password_hash(std::string_view password, std::string_view stored_hash) {
  std::string_view fields[4];
  std::string_view rest = stored_hash;
  for (int i = 0; i < 3; ++i) {
    const size_t pos = rest.find('$');
    if (pos == std::string_view::npos) return false;
    fields[i] = rest.substr(0, pos);
    rest.remove_prefix(pos + 1);
  }
  // Three separators make four fields; a fourth '$' means another shape and is refused.
  if (rest.find('$') != std::string_view::npos) return false;
  fields[3] = rest;
  if (fields[0] != "pbkdf2_sha256") return false;
  const auto iterations = parse_iterations(fields[1]);
  const auto salt = util::crypto::base64url_decode(fields[2]);
  const auto digest = util::crypto::base64url_decode(fields[3]);
  if (!iterations || !salt || !digest) return false;
  const std::string derived = util::crypto::pbkdf2_hmac_sha256(password, *salt, *iterations, 32);
  return util::crypto::constant_time_equal(derived, *digest);
}

}  // namespace qv::core
