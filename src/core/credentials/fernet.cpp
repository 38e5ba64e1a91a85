/*
 * Writes and opens Fernet tokens with the two key halves, which are set at construction and only
 * read afterwards. encrypt supplies the clock and a random IV to encrypt_at, which lays out the
 * bytes; decrypt takes them apart in the order shape, version, MAC, age, ciphertext.
 */
#include "core/credentials/fernet.hpp"

#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "util/crypto.hpp"

namespace qv::core {
namespace {

namespace crypto = util::crypto;

constexpr unsigned char VERSION = 0x80;
constexpr size_t HEADER = 1 + 8 + 16;  // version, timestamp, IV
constexpr size_t MAC = 32;
constexpr int64_t MAX_CLOCK_SKEW = 60;

int64_t fernet_now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

Fernet::Fernet(std::string_view raw_key) {
  if (raw_key.size() != 32) throw std::invalid_argument("Fernet key must be 32 bytes");
  signing_key_ = std::string(raw_key.substr(0, 16));
  encryption_key_ = std::string(raw_key.substr(16));
}

std::optional<Fernet> Fernet::from_key(std::string_view key_text) {
  auto raw = crypto::base64url_decode(key_text);
  if (!raw || raw->size() != 32) return std::nullopt;
  return Fernet(*raw);
}

std::string Fernet::generate_key() { return crypto::base64url_encode(crypto::random_bytes(32)); }

std::string Fernet::encrypt(std::string_view plaintext) const {
  return encrypt_at(plaintext, static_cast<uint64_t>(fernet_now_seconds()), crypto::random_bytes(16));
}

std::string Fernet::encrypt_at(std::string_view plaintext, uint64_t timestamp, std::string_view iv) const {
  std::string data;
  data += static_cast<char>(VERSION);
  // Highest byte first: a timestamp of 258 gives six zero bytes, then 1 and 2.
  for (int shift = 56; shift >= 0; shift -= 8) data += static_cast<char>((timestamp >> shift) & 0xFF);
  data += iv;
  data += crypto::aes128_cbc_encrypt(encryption_key_, iv, plaintext);
  // The MAC is computed before it is appended, so it covers all the bytes in front of it and must
  // come last.
  data += crypto::hmac_sha256(signing_key_, data);
  return crypto::base64url_encode(data);
}

std::optional<std::string> Fernet::decrypt(std::string_view token, std::optional<int64_t> ttl_seconds) const {
  const auto data = crypto::base64url_decode(token);
  // Padding adds at least one byte, so even an empty plaintext fills a 16-byte block and the
  // shortest token has 25 + 16 + 32 = 73 bytes. The size test must precede the subtraction, which
  // would wrap around on shorter data.
  if (!data || data->size() < HEADER + 16 + MAC || (data->size() - HEADER - MAC) % 16 != 0) return std::nullopt;
  if (static_cast<unsigned char>((*data)[0]) != VERSION) return std::nullopt;
  const std::string_view body(data->data(), data->size() - MAC);
  // The MAC is checked before anything is decrypted, so a forged token learns nothing.
  if (!crypto::constant_time_equal(crypto::hmac_sha256(signing_key_, body), std::string_view(*data).substr(body.size())))
    return std::nullopt;
  if (ttl_seconds) {
    uint64_t stamp = 0;
    for (size_t i = 1; i <= 8; ++i) stamp = (stamp << 8) | static_cast<unsigned char>((*data)[i]);
    const int64_t now = fernet_now_seconds();
    // A larger stamp would turn negative in the cast below and upset the age arithmetic.
    if (stamp > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    const auto ts = static_cast<int64_t>(stamp);
    if (now - ts > *ttl_seconds || ts - now > MAX_CLOCK_SKEW) return std::nullopt;
  }
  // The IV follows the version byte and 8 timestamp bytes, hence offset 9.
  return crypto::aes128_cbc_decrypt(encryption_key_, body.substr(9, 16), body.substr(HEADER));
}

}  // namespace qv::core
