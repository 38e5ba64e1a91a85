#include "util/crypto.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv::util::crypto {
namespace {

std::string unhex(std::string_view h) { return hex_decode(h).value(); }

TEST(Crypto, DigestsAndMacsMatchPublishedVectors) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256(std::string("\0", 1)).size(), 32u);
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // RFC 4231, test case 2.
  EXPECT_EQ(hex_encode(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // RFC 7914, section 11.
  EXPECT_EQ(hex_encode(pbkdf2_hmac_sha256("passwd", "salt", 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_THROW(pbkdf2_hmac_sha256("p", "s", 0, 32), CryptoError);
}

// A thread keeps its MAC context keyed between calls: the same key twice in a row, a change of
// key, a key longer than the block and an empty key must each give the published answer, in
// any order and on any thread.
TEST(Crypto, HmacStaysRightAcrossKeyReuseAndChanges) {
  struct Vector {
    std::string key, data, mac;
  };
  const std::vector<Vector> vectors = {  // RFC 4231 cases 1, 2, 3 and 6; the empty key and message
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"}};
  const auto check_all = [&] {
    for (const auto& v : vectors) {
      for (int repeat = 0; repeat < 2; ++repeat) EXPECT_EQ(hex_encode(hmac_sha256(v.key, v.data)), v.mac) << v.data;
    }
    for (auto it = vectors.rbegin(); it != vectors.rend(); ++it)
      EXPECT_EQ(hex_encode(hmac_sha256(it->key, it->data)), it->mac) << it->data;
  };
  check_all();
  std::thread other(check_all);
  other.join();
  // A key that differs from the kept one only after its first bytes is a different key.
  EXPECT_NE(hmac_sha256("Jefe", "x"), hmac_sha256("Jefe2", "x"));
  EXPECT_NE(hmac_sha256("Jefe2", "x"), hmac_sha256("Jef", "x"));
}

TEST(Crypto, Base64FollowsRfc4648AndDecodesStrictly) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), plain) << encoded;
    std::string unpadded(encoded);
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(base64url_encode(plain, false), unpadded);
    EXPECT_EQ(base64url_decode(unpadded), plain) << unpadded;
  }
  const std::string high("\xfb\xff", 2);
  EXPECT_EQ(base64_encode(high), "+/8=");
  EXPECT_EQ(base64url_encode(high), "-_8=");
  EXPECT_EQ(base64url_decode("-_8="), high);
  for (const char* bad : {"Zg=", "Z", "Zm9vY", "Zm9v\n", "Zg==Zg==", "Zm=v", "====", "Z===", "Zg==="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
  EXPECT_FALSE(base64url_decode("+/8="));  // the other alphabet
  EXPECT_FALSE(base64_decode("-_8="));
}

TEST(Crypto, HexAndConstantTimeCompare) {
  EXPECT_EQ(hex_encode(std::string("\x00\xab\xff", 3)), "00abff");
  EXPECT_EQ(hex_decode("00ABff"), std::string("\x00\xab\xff", 3));
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_TRUE(constant_time_equal(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(constant_time_equal(std::string("a\0b", 3), std::string("a\0c", 3)));
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
}

TEST(Crypto, RandomBytesAreFreshEachCall) {
  EXPECT_EQ(random_bytes(0), "");
  const auto a = random_bytes(32), b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(Crypto, Aes128CbcMatchesNistVectorAndRoundTrips) {
  // NIST SP 800-38A, F.2.1 (first block); PKCS#7 then adds one full block of padding.
  const auto key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  const auto iv = unhex("000102030405060708090a0b0c0d0e0f");
  const auto plain = unhex("6bc1bee22e409f96e93d7e117393172a");
  const auto cipher = aes128_cbc_encrypt(key, iv, plain);
  ASSERT_EQ(cipher.size(), 32u);
  EXPECT_EQ(hex_encode(cipher.substr(0, 16)), "7649abac8119b246cee98e9b12e9197d");
  EXPECT_EQ(aes128_cbc_decrypt(key, iv, cipher), plain);

  for (const std::string& text :
       std::vector<std::string>{"", "x", std::string(15, 'a'), std::string(16, 'b'), std::string(33, 'c')}) {
    const auto c = aes128_cbc_encrypt(key, iv, text);
    EXPECT_EQ(c.size(), (text.size() / 16 + 1) * 16);
    EXPECT_EQ(aes128_cbc_decrypt(key, iv, c), text);
  }
  EXPECT_FALSE(aes128_cbc_decrypt(key, iv, cipher.substr(0, 31)));
  EXPECT_FALSE(aes128_cbc_decrypt(key, iv, ""));
  // The last block decrypted with a different previous block has broken padding.
  std::string broken = cipher;
  broken[15] = static_cast<char>(broken[15] ^ 0x01);
  EXPECT_FALSE(aes128_cbc_decrypt(key, iv, broken));
  EXPECT_THROW(aes128_cbc_encrypt(key.substr(0, 15), iv, "x"), CryptoError);
}

}  // namespace
}  // namespace qv::util::crypto
