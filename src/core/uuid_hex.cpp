/*
 * Makes random version 4 UUIDs as 32 lowercase hex digits without dashes, falling back to
 * std::random_device when OpenSSL yields no bytes.
 */
#include "core/uuid_hex.hpp"

#include <openssl/rand.h>

#include <random>

namespace qv::core {

std::string uuid4_hex() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  // Only the high nibble is forced: 0xAB becomes 0x4B, so digit 13 is 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

}  // namespace qv::core
