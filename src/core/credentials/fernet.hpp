#pragma once
// Fernet symmetric encryption, readable by any other Fernet implementation: a URL-safe base64
// token of version byte 0x80, a big-endian 64-bit timestamp, a 16-byte IV, the AES-128-CBC
// ciphertext (PKCS#7) and an HMAC-SHA-256 over all of it. The 32-byte key is the signing half
// followed by the encryption half.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::core {

class Fernet {
 public:
  // From the raw 32 key bytes (std::invalid_argument for another length).
  explicit Fernet(std::string_view raw_key);
  // From the key text (URL-safe base64 of 32 bytes, as Fernet keys are written); none otherwise.
  static std::optional<Fernet> from_key(std::string_view key_text);
  // A new random key text.
  static std::string generate_key();

  // A token stamped with the current time and a random IV.
  std::string encrypt(std::string_view plaintext) const;
  // The same with a given time and IV (16 bytes): reproducible tokens for tests and tools.
  std::string encrypt_at(std::string_view plaintext, uint64_t timestamp, std::string_view iv) const;
  // The plaintext, or none for a token that is malformed, signed with another key or, when
  // `ttl_seconds` is given, older than that or stamped more than a minute in the future.
  std::optional<std::string> decrypt(std::string_view token, std::optional<int64_t> ttl_seconds = std::nullopt) const;

 private:
  std::string signing_key_;
  std::string encryption_key_;
};

}  // namespace qv::core
