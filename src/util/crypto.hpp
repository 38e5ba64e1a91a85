#pragma once
// Cryptographic primitives on OpenSSL 3, kept small and general.
//
// Byte strings are carried in std::string (binary-safe, no terminator assumed). Every function
// that can only fail through a broken OpenSSL throws CryptoError; functions whose input may be
// malformed (decoders, decryption) give none instead, so callers can treat bad input as data.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::util::crypto {

class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ----- digests and MACs --------------------------------------------------------------------

std::string sha256(std::string_view data);      // 32 raw bytes
std::string sha256_hex(std::string_view data);  // 64 lower-case hex digits
std::string md5_hex(std::string_view data);     // 32 lower-case hex digits (names, not security)
std::string hmac_sha256(std::string_view key, std::string_view data);  // 32 raw bytes
// PBKDF2 with HMAC-SHA-256; `iterations` must be at least 1.
std::string pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                               unsigned long iterations, size_t length);

// ----- randomness and comparison ------------------------------------------------------------

// `n` bytes from the operating system's secure generator (through OpenSSL's DRBG).
std::string random_bytes(size_t n);
// Equal length and content, in time that depends only on the lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

// ----- text encodings ----------------------------------------------------------------------

std::string hex_encode(std::string_view data);
// Upper or lower case; none for an odd length or a non-hex character.
std::optional<std::string> hex_decode(std::string_view text);

// RFC 4648 base64 ("+/") with "=" padding.
std::string base64_encode(std::string_view data);
// URL-safe base64 ("-_"), with or without "=" padding.
std::string base64url_encode(std::string_view data, bool padding = true);

// Strict decoders: only the alphabet's characters, no white space. Padding, when present, must
// be complete and final; unpadded input is accepted too (a length that leaves one character
// over is refused).
std::optional<std::string> base64_decode(std::string_view text);
std::optional<std::string> base64url_decode(std::string_view text);

// ----- AES-128-CBC with PKCS#7 padding ------------------------------------------------------

// `key` and `iv` are 16 bytes each (CryptoError otherwise).
std::string aes128_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view plaintext);
// None for a length that is not a whole number of blocks or for bad padding.
std::optional<std::string> aes128_cbc_decrypt(std::string_view key, std::string_view iv,
                                              std::string_view ciphertext);

}  // namespace qv::util::crypto
