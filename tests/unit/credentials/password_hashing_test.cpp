/*
 * Checks password hashing and verification against independent Python implementations. One Python
 * run hashes the same password in several formats, and the fixture shares the results between the
 * cases. A stored hash that verifies but is not in the current argon2id form must come back with a
 * replacement, which must itself verify and need no further rehash. The other cases feed
 * malformed, cut or unknown stored values and expect a refusal.
 */
#include "core/credentials/password_hashing.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "python_peer.hpp"

namespace qv::core {
namespace {

// The check mark takes several bytes in UTF-8, so the hashes only agree if both sides hash the
// same encoded bytes.
constexpr const char* PASSWORD = "correct horse ✓ battery";

// Hashes of PASSWORD made by independent implementations.
const char* PEER_HASHES = R"(
import base64, hashlib, json, sys
import argon2, argon2.low_level as ll, bcrypt
pw = json.load(sys.stdin)["password"].encode()
def b64(b): return base64.urlsafe_b64encode(b).rstrip(b"=").decode()
salt = b"legacy-salt-\x00\xff"
digest = hashlib.pbkdf2_hmac("sha256", pw, salt, 1000)
current = argon2.PasswordHasher(time_cost=3, memory_cost=65536, parallelism=4, hash_len=32)
b2b = bcrypt.hashpw(pw, bcrypt.gensalt(rounds=4)).decode()
print(json.dumps({
  "argon2_current": current.hash(pw),
  "argon2_cheap": argon2.PasswordHasher(time_cost=1, memory_cost=1024, parallelism=1).hash(pw),
  "argon2_long_salt": argon2.PasswordHasher(3, 65536, 4, 32, 32).hash(pw),
  "argon2_more_memory": argon2.PasswordHasher(3, 102400, 4, 32).hash(pw),
  "argon2i": ll.hash_secret(pw, b"somesaltsomesalt", 3, 65536, 4, 32, ll.Type.I).decode(),
  "bcrypt_2b": b2b,
  "bcrypt_2a": bcrypt.hashpw(pw, bcrypt.gensalt(rounds=4, prefix=b"2a")).decode(),
  "bcrypt_2y": "$2y$" + b2b[4:],
  "legacy": "pbkdf2_sha256$1000$" + b64(salt) + "$" + b64(digest),
  "legacy_salt": b64(salt), "legacy_digest": b64(digest),
}))
)";

// The peer runs once per suite, as starting Python and computing the argon2 hashes takes time. The
// result is static because SetUpTestSuite runs before a fixture object exists.
class PasswordHashing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new Json(test::run_python(PEER_HASHES, {{"password", PASSWORD}})); }
  static void TearDownTestSuite() { delete peer_; }
  // A name the peer did not deliver yields a JSON null, and get<std::string>() then throws, so a
  // missing hash fails the case instead of passing as an empty string.
  static std::string peer(const char* name) { return (*peer_)[name].get<std::string>(); }
  static Json* peer_;
};
Json* PasswordHashing::peer_ = nullptr;

TEST_F(PasswordHashing, NewHashesAreCurrentArgon2idThatThePeerAccepts) {
  const std::string h = PASSWORD_HELPER.hash(PASSWORD);
  // Argon2 counts memory in KiB, so m=65536 is 64 MiB, with three passes and four lanes.
  EXPECT_TRUE(h.starts_with("$argon2id$v=19$m=65536,t=3,p=4$")) << h;
  EXPECT_NE(h, PASSWORD_HELPER.hash(PASSWORD));  // fresh salt each time
  EXPECT_FALSE(argon2_needs_rehash(h));
  const auto ok = PASSWORD_HELPER.verify_and_update(PASSWORD, h);
  EXPECT_TRUE(ok.verified);
  EXPECT_FALSE(ok.replacement_hash);
  EXPECT_FALSE(PASSWORD_HELPER.verify_and_update("correct horse battery", h).verified);

  const Json peer_view = test::run_python(R"(
import argon2, json, sys
d = json.load(sys.stdin); ph = argon2.PasswordHasher(time_cost=3, memory_cost=65536, parallelism=4, hash_len=32)
def ok(pw):
  try: return ph.verify(d["hash"], pw)
  except argon2.exceptions.VerifyMismatchError: return False
print(json.dumps({"right": ok(d["pw"]), "wrong": ok("nope"), "rehash": ph.check_needs_rehash(d["hash"])}))
)",
                                          {{"hash", h}, {"pw", PASSWORD}});
  // The script turns only a mismatch into false; another error, such as an unreadable hash, ends
  // it with a non-zero exit code and is reported by run_python.
  EXPECT_EQ(peer_view, (Json{{"right", true}, {"wrong", false}, {"rehash", false}}));
}

TEST_F(PasswordHashing, PeerHashesVerifyAndOnlyCurrentOnesStay) {
  struct Case {
    const char* name;
    bool replaced;
  };
  // argon2_long_salt differs from the current form only in its 32-byte salt, and argon2i only in
  // the variant. argon2_more_memory uses 102400 KiB, more than the current 65536, and is still
  // replaced: the parameters must match, not merely reach a minimum.
  const Case cases[] = {{"argon2_current", false}, {"argon2_cheap", true},    {"argon2_long_salt", true},
                        {"argon2_more_memory", true}, {"argon2i", true},     {"bcrypt_2b", true},
                        {"bcrypt_2a", true},          {"bcrypt_2y", true},   {"legacy", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stored = peer(c.name);
    const auto right = PASSWORD_HELPER.verify_and_update(PASSWORD, stored);
    EXPECT_TRUE(right.verified);
    // This has to be an ASSERT, since the block below dereferences the replacement.
    ASSERT_EQ(right.replacement_hash.has_value(), c.replaced);
    if (c.replaced) {
      EXPECT_FALSE(argon2_needs_rehash(*right.replacement_hash));
      EXPECT_TRUE(PASSWORD_HELPER.verify_and_update(PASSWORD, *right.replacement_hash).verified);
    }
    // Only the case of the last letter differs from PASSWORD.
    const auto wrong = PASSWORD_HELPER.verify_and_update("correct horse ✓ batterY", stored);
    EXPECT_FALSE(wrong.verified);
    // A caller that stores the replacement would otherwise overwrite the account's hash with one
    // of the wrong password.
    EXPECT_FALSE(wrong.replacement_hash);
  }
}

TEST_F(PasswordHashing, LegacyFormAcceptsOnlyItsExactShape) {
  const std::string salt = peer("legacy_salt"), digest = peer("legacy_digest");
  EXPECT_TRUE(verify_legacy_password_hash(PASSWORD, "pbkdf2_sha256$1000$" + salt + "$" + digest));
  // The peer strips base64 padding. The salt has 14 bytes and the digest 32, both two more than a
  // multiple of three, so a single "=" completes each of them.
  EXPECT_TRUE(verify_legacy_password_hash(PASSWORD, "pbkdf2_sha256$1000$" + salt + "=$" + digest + "="));
  // Several entries would pass a lenient reader: 1e3 equals 1000 as a float, and the 20-character
  // digest decodes to 15 bytes that are a true prefix of the right one, so comparing only the
  // bytes given would accept it. The count 999 is well formed but derives another digest. The
  // trailing "+" is outside the URL-safe alphabet.
  for (const std::string& bad : std::vector<std::string>{
           "pbkdf2_sha256$1000$" + salt + "$" + digest + "$extra",  // five fields
           "pbkdf2_sha256$" + salt + "$" + digest,                  // three fields
           "pbkdf2_sha512$1000$" + salt + "$" + digest,             // another algorithm
           "pbkdf2_sha256$999$" + salt + "$" + digest,              // another count
           "pbkdf2_sha256$1e3$" + salt + "$" + digest,              // not a decimal number
           "pbkdf2_sha256$0$" + salt + "$" + digest,                // no iterations
           "pbkdf2_sha256$-1000$" + salt + "$" + digest,
           "pbkdf2_sha256$1000$" + salt + "$" + digest.substr(0, 20),  // short digest
           "pbkdf2_sha256$1000$" + salt + "!$" + digest,                // bad base64
           "pbkdf2_sha256$1000$" + salt + "$" + digest + "+",
       }) {
    EXPECT_FALSE(verify_legacy_password_hash(PASSWORD, bad)) << bad;
    // The helper chooses the format itself, so this also shows that a string refused as legacy is
    // not accepted by way of another format.
    EXPECT_FALSE(PASSWORD_HELPER.verify_and_update(PASSWORD, bad).verified) << bad;
  }
}

TEST_F(PasswordHashing, UnknownOrBrokenHashesNeverVerify) {
  const std::string current = PASSWORD_HELPER.hash(PASSWORD);
  // The password itself as the stored value would pass a plain text comparison. The $2x$ entry
  // swaps only the four-character marker and keeps the cost, salt and digest of a real bcrypt
  // hash.
  for (const std::string& bad : std::vector<std::string>{"", std::string(PASSWORD), std::string("$argon2id$"),
                                current.substr(0, current.size() - 4), "$argon2id$v=19$m=65536,t=3,p=4$!!$!!",
                                "$2x$" + peer("bcrypt_2b").substr(4), peer("bcrypt_2b").substr(0, 20),
                                "$1$abcdefgh$abcdefghijklmnopqrstuv"}) {
    EXPECT_FALSE(PASSWORD_HELPER.verify_and_update(PASSWORD, bad).verified) << bad;
  }
  // The parameters are the current ones, but salt and digest are unreadable, so matching the
  // prefix alone is not enough to keep a hash.
  EXPECT_TRUE(argon2_needs_rehash("$argon2id$v=19$m=65536,t=3,p=4$!!$!!"));
  // crypt() works on C strings: a NUL must not cut the password short.
  const std::string with_nul = std::string(PASSWORD) + std::string("\0tail", 5);
  // The stored hash belongs to the part before the NUL, so a password cut there would verify.
  EXPECT_FALSE(bcrypt_verify(with_nul, peer("bcrypt_2b")));
}

}  // namespace
}  // namespace qv::core
