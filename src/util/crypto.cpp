/*
 * Wraps OpenSSL 3 behind functions on byte strings, with hex and base64 codecs written out by
 * hand. The public functions at the end mostly pick an algorithm, alphabet or table and hand over
 * to the helpers in the unnamed namespace. SHA-256 and HMAC run on contexts kept per thread, and
 * the HMAC one also remembers its key between calls. Outside decryption an OpenSSL failure is
 * raised as CryptoError, while text or ciphertext that does not decode comes back as nullopt.
 */
#include "util/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <memory>

namespace qv::util::crypto {
namespace {

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// OpenSSL takes int lengths; larger inputs are a caller's fault, not data.
int checked_int(size_t n) {
  if (n > static_cast<size_t>(INT_MAX)) throw CryptoError("input too large");
  return static_cast<int>(n);
}

std::string digest(const EVP_MD* md, std::string_view data) {
  // Room for the longest digest OpenSSL makes, cut below to the length it reports: 16 bytes for
  // MD5.
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), bytes(out), &len, md, nullptr) != 1)
    throw CryptoError("digest failed");
  out.resize(len);
  return out;
}

// OpenSSL 3 looks an algorithm up by name in a store under a process-wide lock each time one is
// named through EVP_sha256() or HMAC(); requests that check a session token or an API key run
// on many threads at once and queued on that lock. The algorithms are fetched once, and each
// thread keeps its own contexts to run them.
const EVP_MD* fetched_sha256() {
  // A function-local static is initialised once even when threads race to it. A failed fetch is
  // kept as null, so later calls throw as well.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!md) throw CryptoError("SHA-256 unavailable");
  return md;
}

EVP_MAC* fetched_hmac() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!mac) throw CryptoError("HMAC unavailable");
  return mac;
}

struct DigestCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct MacCtxDeleter {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

std::string thread_sha256(std::string_view data) {
  thread_local std::unique_ptr<EVP_MD_CTX, DigestCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx) throw CryptoError("digest failed");
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int len = 0;
  // The init starts the context afresh, so nothing of the thread's previous digest, finished or
  // failed, carries over.
  if (EVP_DigestInit_ex(ctx.get(), fetched_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), bytes(out), &len) != 1)
    throw CryptoError("digest failed");
  out.resize(len);
  return out;
}

// A thread's HMAC context stays keyed with the key it last used: most calls sign or check with
// the one session key, and re-keying costs more than the MAC of a short token.
class ThreadHmac {
 public:
  std::string mac(std::string_view key, std::string_view data) {
    // Equal keys alone do not allow skipping the rekey: after a failure key_ may still hold the
    // key asked for while the context is in an unknown state, which a false keyed_ records.
    if (!ctx_ || !keyed_ || key != key_) rekey(key);
    // A NULL key starts a new MAC with the key already set.
    std::string out(EVP_MAX_MD_SIZE, '\0');
    size_t len = 0;
    if (EVP_MAC_init(ctx_.get(), nullptr, 0, nullptr) != 1 || EVP_MAC_update(ctx_.get(), bytes(data), data.size()) != 1 ||
        EVP_MAC_final(ctx_.get(), bytes(out), &len, out.size()) != 1) {
      keyed_ = false;
      throw CryptoError("HMAC failed");
    }
    out.resize(len);
    return out;
  }
  ~ThreadHmac() { OPENSSL_cleanse(key_.data(), key_.size()); }

 private:
  void rekey(std::string_view key) {
    // Cleared first and set last, so a throw on the way leaves the object unkeyed and the next
    // mac() keys it again.
    keyed_ = false;
    if (!ctx_) ctx_.reset(EVP_MAC_CTX_new(fetched_hmac()));
    if (!ctx_) throw CryptoError("HMAC failed");
    // A writable array because the parameter constructor takes a char*; the length 0 makes it
    // measure the string itself.
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                                 OSSL_PARAM_construct_end()};
    // HMAC takes an empty key; OpenSSL wants a non-null pointer for it.
    static const unsigned char empty = 0;
    const unsigned char* key_bytes = key.empty() ? &empty : bytes(key);
    if (EVP_MAC_init(ctx_.get(), key_bytes, key.size(), params) != 1) throw CryptoError("HMAC failed");
    // The old key is wiped before the assignment, which might free its buffer or overwrite only
    // its first bytes.
    OPENSSL_cleanse(key_.data(), key_.size());
    key_.assign(key);
    keyed_ = true;
  }

  std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> ctx_;
  std::string key_;
  bool keyed_ = false;
};

constexpr char STD_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char URL_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Three bytes become four characters of six bits. A rest of one byte gives two characters and a
// rest of two gives three, with missing low bits zero: "M" is 77, so 77 >> 2 = 19 is 'T', its low
// two bits moved up by four give 16, 'Q', and padding makes it "TQ==".
std::string encode64(std::string_view data, const char* alphabet, bool padding) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                       (static_cast<unsigned char>(data[i + 1]) << 8) | static_cast<unsigned char>(data[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const size_t rest = data.size() - i;
  if (rest == 1) {
    const unsigned v = static_cast<unsigned char>(data[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (padding) out += "==";
  } else if (rest == 2) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (padding) out += '=';
  }
  return out;
}

std::array<signed char, 256> reverse_table(const char* alphabet) {
  std::array<signed char, 256> t{};
  // -1 marks a byte outside the alphabet. '=' is one of them, which is how decode64 refuses
  // padding in the middle.
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return t;
}

// Shifts six bits per character into acc and takes a byte off once eight or more are waiting. "TQ"
// gives 19 * 64 + 16 = 1232 in 12 bits, so 1232 >> 4 = 77 is "M" and the 4 bits left over are
// dropped.
std::optional<std::string> decode64(std::string_view text, const std::array<signed char, 256>& table) {
  if (!text.empty() && text.back() == '=') {
    // Padded text must be a multiple of four long, and at most two signs are removed; a third
    // stays and fails the table lookup.
    if (text.size() % 4 != 0) return std::nullopt;
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '=') text.remove_suffix(1);
  }
  // One character over carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // acc is never cleared: unsigned overflow only drops old high bits, and at most the low 12 are
    // still needed.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

CipherCtx aes128_cbc_ctx(std::string_view key, std::string_view iv, bool encrypt) {
  // Checked first because EVP_CipherInit_ex takes bare pointers and reads 16 bytes from each.
  if (key.size() != 16 || iv.size() != 16) throw CryptoError("AES-128-CBC needs a 16-byte key and IV");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1)
    throw CryptoError("cipher initialisation failed");
  return ctx;
}

}  // namespace

std::string sha256(std::string_view data) { return thread_sha256(data); }
std::string sha256_hex(std::string_view data) { return hex_encode(sha256(data)); }
std::string md5_hex(std::string_view data) { return hex_encode(digest(EVP_md5(), data)); }

std::string hmac_sha256(std::string_view key, std::string_view data) {
  thread_local ThreadHmac hmac;
  return hmac.mac(key, data);
}

std::string pbkdf2_hmac_sha256(std::string_view password, std::string_view salt, unsigned long iterations,
                               size_t length) {
  // OpenSSL takes the count as an int, so this bound keeps the cast below from changing it.
  if (iterations < 1 || iterations > static_cast<unsigned long>(INT_MAX))
    throw CryptoError("PBKDF2 iteration count out of range");
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), checked_int(password.size()), bytes(salt), checked_int(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), checked_int(length), bytes(out)) != 1)
    throw CryptoError("PBKDF2 failed");
  return out;
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(bytes(out), checked_int(n)) != 1) throw CryptoError("secure random source failed");
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, so it is answered before CRYPTO_memcmp.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hex_encode(std::string_view data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (const char c : data) {
    // A plain char may be negative and would index before the table; as unsigned, byte 0xAF gives
    // 10 and 15, "af".
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>((hi << 4) | lo);
  }
  return out;
}

std::string base64_encode(std::string_view data) { return encode64(data, STD_ALPHABET, true); }
std::string base64url_encode(std::string_view data, bool padding) { return encode64(data, URL_ALPHABET, padding); }

std::optional<std::string> base64_decode(std::string_view text) {
  static const auto table = reverse_table(STD_ALPHABET);
  return decode64(text, table);
}

std::optional<std::string> base64url_decode(std::string_view text) {
  static const auto table = reverse_table(URL_ALPHABET);
  return decode64(text, table);
}

std::string aes128_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view plaintext) {
  auto ctx = aes128_cbc_ctx(key, iv, true);
  // Padding adds 1 to 16 bytes, so one extra block is enough: 5 bytes of plaintext become 16, and
  // 16 become 32.
  std::string out(plaintext.size() + 16, '\0');
  int len = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), bytes(out), &len, bytes(plaintext), checked_int(plaintext.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), bytes(out) + len, &tail) != 1)
    throw CryptoError("encryption failed");
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

std::optional<std::string> aes128_cbc_decrypt(std::string_view key, std::string_view iv,
                                              std::string_view ciphertext) {
  // Padding turns even an empty plaintext into a full block, so a valid ciphertext is never empty.
  // A bad length gives none before the key and IV sizes are looked at.
  if (ciphertext.empty() || ciphertext.size() % 16 != 0) return std::nullopt;
  auto ctx = aes128_cbc_ctx(key, iv, false);
  std::string out(ciphertext.size() + 16, '\0');
  int len = 0, tail = 0;
  // The last block is held back for EVP_CipherFinal_ex, which checks and strips the padding: of 32
  // bytes the update writes 16 and the final step 0 to 15.
  if (EVP_CipherUpdate(ctx.get(), bytes(out), &len, bytes(ciphertext), checked_int(ciphertext.size())) != 1)
    return std::nullopt;
  if (EVP_CipherFinal_ex(ctx.get(), bytes(out) + len, &tail) != 1) return std::nullopt;  // bad padding
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

}  // namespace qv::util::crypto
