/*
 * Makes and checks Argon2 hashes through libargon2 and tells whether a stored hash still has the
 * current settings. New hashes are argon2id; verifying also takes the argon2i and argon2d types,
 * with the costs written in the hash itself. argon2_needs_rehash needs no password: it reads the
 * encoded text with the small parsers here and compares each setting.
 */
#include <argon2.h>

#include <charconv>
#include <vector>

#include "core/credentials/password_hashing.hpp"
#include "util/crypto.hpp"

namespace qv::core {
namespace {

// The parts of an encoded hash: $<type>$v=<n>$m=<n>,t=<n>,p=<n>$<salt>$<hash>. Hashes from
// before version 19 carry no "v=" part.
struct Argon2Params {
  std::string type;
  // Stands for a text without a "v=" part, so such a hash differs from ARGON2_VERSION_13 and is
  // due for a rehash.
  uint32_t version = 0x10;
  uint32_t m = 0, t = 0, p = 0;
  size_t salt_length = 0, hash_length = 0;
};

// Empty pieces are kept: "$a$b" gives "", "a" and "b". The views point into s, which must outlive
// them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return out;
    start = pos + 1;
  }
}

// The whole text must be a number that fits: "12x" stops early and 4294967296 is out of range, so
// both are refused.
bool parse_u32(std::string_view text, uint32_t& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parse_kv(std::string_view item, std::string_view key, uint32_t& out) {
  // The size test asks for at least one character after "=", so "m=" fails, and it keeps the index
  // within the item.
  if (item.size() <= key.size() + 1 || item.substr(0, key.size()) != key || item[key.size()] != '=') return false;
  return parse_u32(item.substr(key.size() + 1), out);
}

std::optional<Argon2Params> parse_encoded(std::string_view encoded) {
  auto parts = split(encoded, '$');
  // The leading "$" yields an empty first piece, which makes six pieces with a version and five
  // without.
  if (parts.size() != 5 && parts.size() != 6) return std::nullopt;
  if (!parts[0].empty()) return std::nullopt;
  Argon2Params p;
  p.type = std::string(parts[1]);
  size_t i = 2;
  if (parts.size() == 6) {
    if (!parse_kv(parts[i++], "v", p.version)) return std::nullopt;
  }
  auto costs = split(parts[i++], ',');
  if (costs.size() != 3 || !parse_kv(costs[0], "m", p.m) || !parse_kv(costs[1], "t", p.t) ||
      !parse_kv(costs[2], "p", p.p))
    return std::nullopt;
  auto salt = util::crypto::base64_decode(parts[i++]);
  auto hash = util::crypto::base64_decode(parts[i]);
  if (!salt || !hash) return std::nullopt;
  p.salt_length = salt->size();
  p.hash_length = hash->size();
  return p;
}

// The closing "$" in each prefix keeps "$argon2i$" from matching an argon2id hash.
std::optional<argon2_type> type_of(std::string_view encoded) {
  if (encoded.starts_with("$argon2id$")) return Argon2_id;
  if (encoded.starts_with("$argon2i$")) return Argon2_i;
  if (encoded.starts_with("$argon2d$")) return Argon2_d;
  return std::nullopt;
}

}  // namespace

std::string argon2_hash(std::string_view password) {
  const std::string salt = util::crypto::random_bytes(ARGON2_SALT_LENGTH);
  std::string encoded(argon2_encodedlen(ARGON2_TIME_COST, ARGON2_MEMORY_COST_KIB, ARGON2_PARALLELISM,
                                        ARGON2_SALT_LENGTH, ARGON2_HASH_LENGTH, Argon2_id),
                      '\0');
  const int rc = argon2id_hash_encoded(ARGON2_TIME_COST, ARGON2_MEMORY_COST_KIB, ARGON2_PARALLELISM,
                                       password.data(), password.size(), salt.data(), salt.size(),
                                       ARGON2_HASH_LENGTH, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw util::crypto::CryptoError(std::string("Argon2 hashing failed: ") + argon2_error_message(rc));
  // The library ends its text with a NUL inside the buffer; the stored hash must stop before it.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

bool argon2_verify(std::string_view password, std::string_view encoded) {
  const auto type = type_of(encoded);
  // A NUL inside the text would end the C string early, and only the part before it would be
  // checked.
  if (!type || encoded.find('\0') != std::string_view::npos) return false;
  // libargon2 reads a C string and compares the digests in constant time itself.
  const std::string encoded_z(encoded);
  // The leading :: picks the library's function over this one of the same name.
  return ::argon2_verify(encoded_z.c_str(), password.data(), password.size(), *type) == ARGON2_OK;
}

bool argon2_needs_rehash(std::string_view encoded) {
  const auto p = parse_encoded(encoded);
  // A text that cannot be read counts as outdated. So does any difference below, even a higher
  // cost.
  if (!p) return true;
  return p->type != "argon2id" || p->version != ARGON2_VERSION_13 || p->m != ARGON2_MEMORY_COST_KIB ||
         p->t != ARGON2_TIME_COST || p->p != ARGON2_PARALLELISM || p->salt_length != ARGON2_SALT_LENGTH ||
         p->hash_length != ARGON2_HASH_LENGTH;
}

}  // namespace qv::core
