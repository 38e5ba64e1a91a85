/*
 * Checks Fernet tokens against Python's cryptography package in both directions: tokens made here
 * must decrypt there, and tokens made there must decrypt here. Plaintexts cross over as hex inside
 * JSON, while keys and tokens, being base64 text, cross as they are. Altered, re-signed, cut or
 * outdated tokens must give an empty result. The last case ties the API key cipher to the SHA-256
 * digest of its secret by deriving the same key in Python.
 */
#include "core/credentials/fernet.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/credentials/api_key_format.hpp"
#include "python_peer.hpp"
#include "util/crypto.hpp"

namespace qv::core {
namespace {

namespace crypto = util::crypto;

// The last entry needs its explicit length 3: built from the literal alone, the string would end
// at the leading NUL and be empty.
const std::vector<std::string> PLAINTEXTS = {"", "sk-quorvalen-0123456789abcdef.secret", "é ✓ 日本",
                                             std::string(100, 'x'), std::string("\0\x01\xff", 3)};

uint64_t now() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Hex keeps the JSON valid: the byte 0xff is not UTF-8, and nlohmann's dump() throws on such a
// string by default.
Json hex_list(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& s : items) out.push_back(crypto::hex_encode(s));
  return out;
}

TEST(Fernet, PeerDecryptsServerTokensAndMatchesThemByteForByte) {
  const std::string key = Fernet::generate_key();
  const Fernet f = *Fernet::from_key(key);
  std::vector<std::string> tokens;
  for (const auto& p : PLAINTEXTS) tokens.push_back(f.encrypt(p));
  // With time and IV fixed, a token depends only on key and plaintext, so both sides must produce
  // the same text.
  const std::string iv(16, '\x42');
  const std::string fixed = f.encrypt_at("fixed", 1700000000, iv);

  const Json peer = test::run_python(R"(
import json, sys
from cryptography.fernet import Fernet
d = json.load(sys.stdin); f = Fernet(d["key"].encode())
print(json.dumps({"plain": [f.decrypt(t.encode()).hex() for t in d["tokens"]],
                  "fixed": f._encrypt_from_parts(b"fixed", 1700000000, bytes.fromhex(d["iv"])).decode()}))
)",
                                     {{"key", key}, {"tokens", tokens}, {"iv", crypto::hex_encode(iv)}});
  EXPECT_EQ(peer["plain"], hex_list(PLAINTEXTS));
  EXPECT_EQ(peer["fixed"], fixed);
}

TEST(Fernet, ServerDecryptsPeerTokensAndRefusesForgeries) {
  const Json input = {{"plain", hex_list(PLAINTEXTS)}};
  const Json peer = test::run_python(R"(
import json, sys
from cryptography.fernet import Fernet
d = json.load(sys.stdin); key = Fernet.generate_key(); f = Fernet(key)
print(json.dumps({"key": key.decode(), "tokens": [f.encrypt(bytes.fromhex(p)).decode() for p in d["plain"]],
                  "other": Fernet(Fernet.generate_key()).encrypt(b"x").decode()}))
)",
                                     input);
  const auto f = Fernet::from_key(peer["key"].get<std::string>());
  ASSERT_TRUE(f);
  // decrypt() gives an optional, and an empty one never equals a string, so a refusal fails here
  // even for the empty plaintext.
  for (size_t i = 0; i < PLAINTEXTS.size(); ++i)
    EXPECT_EQ(f->decrypt(peer["tokens"][i].get<std::string>()), PLAINTEXTS[i]) << i;
  EXPECT_FALSE(f->decrypt(peer["other"].get<std::string>()));

  // Every byte of the token is covered by the MAC; and a re-signed token with another version
  // byte is still refused.
  const std::string token = peer["tokens"][1].get<std::string>();
  const std::string raw = *crypto::base64url_decode(token);
  // The raw token is version (1 byte), timestamp (8), IV (16), ciphertext, then MAC (32). Index 0
  // hits the version, 5 the timestamp, 20 the IV, 40 the ciphertext, and the final one the MAC
  // itself.
  for (size_t i : {size_t{0}, size_t{5}, size_t{20}, size_t{40}, raw.size() - 1}) {
    std::string bad = raw;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_FALSE(f->decrypt(crypto::base64url_encode(bad))) << i;
  }
  // The first half of a Fernet key signs and the second half encrypts. Signing the changed body
  // with the right half leaves the version byte as the only reason to refuse it.
  const std::string key_raw = *crypto::base64url_decode(peer["key"].get<std::string>());
  std::string body = raw.substr(0, raw.size() - 32);
  body[0] = '\x81';
  EXPECT_FALSE(f->decrypt(crypto::base64url_encode(body + crypto::hmac_sha256(key_raw.substr(0, 16), body))));
  // Four characters are one whole base64 group, so the rest still decodes and is merely three
  // bytes short.
  EXPECT_FALSE(f->decrypt(token.substr(0, token.size() - 4)));
  EXPECT_FALSE(f->decrypt("not a token"));
  EXPECT_FALSE(Fernet::from_key("short"));
}

TEST(Fernet, TimeToLiveIsCheckedOnlyWhenAsked) {
  const Fernet f(std::string(32, 'k'));
  const std::string iv(16, '\0');
  const std::string old = f.encrypt_at("x", now() - 100, iv);
  EXPECT_EQ(f.decrypt(old), "x");
  EXPECT_EQ(f.decrypt(old, 200), "x");
  EXPECT_FALSE(f.decrypt(old, 50));
  // The token's age is negative and so below the limit of 1000; only a separate check for
  // timestamps ahead of the clock can refuse it.
  EXPECT_FALSE(f.decrypt(f.encrypt_at("x", now() + 600, iv), 1000));  // from the future
}

TEST(Fernet, ApiKeyCipherIsKeyedWithTheDigestOfTheSigningKey) {
  const std::string secret = "the signing key text";
  const std::string token = api_key_cipher(secret).encrypt("payload");
  const Json peer = test::run_python(R"(
import base64, hashlib, json, sys
from cryptography.fernet import Fernet
d = json.load(sys.stdin)
key = base64.urlsafe_b64encode(hashlib.sha256(d["secret"].encode()).digest())
print(json.dumps(Fernet(key).decrypt(d["token"].encode()).decode()))
)",
                                     {{"secret", secret}, {"token", token}});
  EXPECT_EQ(peer, "payload");
  EXPECT_FALSE(api_key_cipher("another signing key").decrypt(token));
}

}  // namespace
}  // namespace qv::core
