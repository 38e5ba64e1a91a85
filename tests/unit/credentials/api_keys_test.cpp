/*
 * Follows an API key from its making to its use in a request: the issued text, its parsing, the
 * stored hash and encrypted copy, and the check of a stored row. The row tests share one fixed
 * time and one cache, so a successful check can influence a later one, and several tests depend on
 * exactly that. The full verification is run with lambdas in place of database lookups, which also
 * record the ids they were asked for. Header parsing and the cache's eviction order are tested on
 * their own.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/credentials/api_key_format.hpp"
#include "core/credentials/api_key_verification.hpp"
#include "core/credentials/bearer_token.hpp"
#include "core/credentials/password_hashing.hpp"
#include "python_peer.hpp"
#include "util/regex.hpp"

namespace qv::core {
namespace {

using namespace std::chrono_literals;

// Shared by the tests below. A cipher made from a different signing text cannot open what this one
// encrypted, as the reveal test shows.
const Fernet CIPHER = api_key_cipher("signing key for the tests");

TEST(ApiKeys, IssuedKeysHaveTheDocumentedShapeAndStoredForms) {
  const auto now = db::get_current_utc_datetime();
  const NewApiKey key = prepare_api_key("  deploy bot  ", 30, CIPHER, now);
  // The parts add up to 13 + 16 + 1 + 54 = 84 characters: prefix, id, dot and secret.
  EXPECT_TRUE(util::regex_search("^sk-quorvalen-[0-9a-f]{16}\\.[A-Za-z0-9_-]{54}$", key.token)) << key.token;
  EXPECT_EQ(API_KEY_PREFIX.size(), 13u);
  const auto parsed = parse_api_key(key.token);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->key_id, key.id);
  EXPECT_EQ(key.label, "deploy bot");
  EXPECT_EQ(key.created_at, now);
  EXPECT_EQ(key.expires_at, now + std::chrono::days(30));
  // Only the secret is hashed, and the hash is in the current form; the copy is the whole text.
  EXPECT_FALSE(argon2_needs_rehash(key.secret_hash));
  EXPECT_TRUE(argon2_verify(parsed->secret, key.secret_hash));
  EXPECT_FALSE(argon2_verify(key.token, key.secret_hash));
  EXPECT_EQ(key.token.find(key.secret_hash), std::string::npos);
  EXPECT_EQ(CIPHER.decrypt(key.token_encrypted), key.token);
  // Label and lifetime are equal in both calls, so only the random parts can make the tokens
  // differ.
  EXPECT_NE(prepare_api_key("x", 1, CIPHER).token, prepare_api_key("x", 1, CIPHER).token);

  for (const char* label : {"", "   ", "\t\n"}) EXPECT_EQ(normalize_api_key_label(label), "API client");
  // Both ends of the range are covered: 0 and 366 are refused, while 1 and 365 are accepted
  // elsewhere in this test.
  for (long long days : {0LL, -1LL, 366LL}) {
    try {
      prepare_api_key("x", days, CIPHER);
      ADD_FAILURE() << days;
    } catch (const ApiKeyExpiryError& e) {
      EXPECT_STREQ(e.what(), "expiry_days must be between 1 and 365");
    }
  }
  EXPECT_NO_THROW(prepare_api_key("x", 365, CIPHER));
}

TEST(ApiKeys, ParseAcceptsOnlyTheKeyForm) {
  const std::string id = "0123456789abcdef";
  // 32 characters is the shortest secret the parser takes, although issued secrets have 54. The
  // case with one character less shows the limit.
  const std::string secret32(32, 's');
  struct Case {
    std::string text;
    bool ok;
  };
  // Each refused text departs from the accepted first one in a single respect where possible, so a
  // failure points to the rule that broke.
  const Case cases[] = {
      {"sk-quorvalen-" + id + "." + secret32, true},
      {"sk-quorvalen-" + id + "." + secret32.substr(1), false},  // 31-character secret
      {"sk-quorvalen-0123456789ABCDEF." + secret32, false},      // upper-case id
      {"sk-quorvalen-" + id.substr(1) + "." + secret32, false},  // 15-character id
      {"sk-quorvalen-" + id + "0." + secret32, false},           // 17-character id
      {"sk-quorvalen-0123456789abcdeg." + secret32, false},
      {"sk-quorvalen-" + id + secret32, false},  // no "."
      {"SK-quorvalen-" + id + "." + secret32, false},
      {"sk-other-" + id + "." + secret32, false},
      {id + "." + secret32, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_api_key(c.text).has_value(), c.ok) << c.text;
  // The split is at the first ".": a second one belongs to the secret.
  const auto dotted = parse_api_key("sk-quorvalen-" + id + "." + secret32 + ".more");
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->key_id, id);
  EXPECT_EQ(dotted->secret, secret32 + ".more");
}

TEST(ApiKeys, RevealGivesTheTextOnlyForItsOwnRowUnderTheCurrentKey) {
  const NewApiKey key = prepare_api_key("x", 1, CIPHER);
  EXPECT_EQ(reveal_api_key_token(key.token_encrypted, key.id, CIPHER), key.token);
  EXPECT_FALSE(reveal_api_key_token(std::nullopt, key.id, CIPHER));
  // The ciphertext is intact and the cipher is right, but the key inside carries another id. This
  // keeps a copy that landed in the wrong row from being shown as that row's key.
  EXPECT_FALSE(reveal_api_key_token(key.token_encrypted, "fedcba9876543210", CIPHER));
  EXPECT_FALSE(reveal_api_key_token(key.token_encrypted, key.id, api_key_cipher("rotated signing key")));
  EXPECT_FALSE(reveal_api_key_token(std::string("garbage"), key.id, CIPHER));
  // The last two decrypt without error, so the refusal has to come from checking the decrypted
  // text: one is not a key at all, the other is a real key followed by a byte that is not valid
  // UTF-8.
  EXPECT_FALSE(reveal_api_key_token(CIPHER.encrypt("not a key"), key.id, CIPHER));
  EXPECT_FALSE(reveal_api_key_token(CIPHER.encrypt(key.token + "\xff"), key.id, CIPHER));
}

// Holds a key issued 24 hours ago for 30 days, its parsed form and a matching row that is not
// revoked. Tests copy row_ and alter one field, so each refusal has one cause.
class ApiKeyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = prepare_api_key("x", 30, CIPHER, now_ - 24h);
    parsed_ = *parse_api_key(key_.token);
    row_ = ApiKeyRowView{key_.id, "4d5e7c1a-3b2f-4a6d-8e9f-102030405060", key_.secret_hash, std::nullopt,
                         key_.expires_at};
  }
  // Uses the fixed now_ instead of the clock, so expiry can be tested to the microsecond. Since
  // cache_ is shared, the order of calls within a test matters.
  ApiKeySecretCheck check(const ApiKeyRowView& row) { return check_api_key_row(parsed_, row, now_, cache_); }

  db::Timestamp now_ = db::get_current_utc_datetime();
  VerifiedApiKeyCache cache_;
  NewApiKey key_;
  ParsedApiKey parsed_;
  ApiKeyRowView row_;
};

TEST_F(ApiKeyCheck, FreshRowsAreCheckedBeforeTheSecretAndTheCache) {
  EXPECT_TRUE(check(row_).valid);

  auto revoked = row_;
  revoked.revoked_at = now_ - 1s;
  auto expiring_now = row_;
  // The expiry moment itself is already too late, and one microsecond after now_, tested below, is
  // still valid.
  expiring_now.expires_at = now_;
  auto expired = row_;
  expired.expires_at = now_ - 1s;
  auto other_id = row_;
  other_id.id = "fedcba9876543210";
  // The cache vouches for this key (it was verified above), yet none of these rows pass.
  for (const auto* row : {&revoked, &expiring_now, &expired, &other_id}) EXPECT_FALSE(check(*row).valid);

  auto just_valid = row_;
  just_valid.expires_at = now_ + 1us;
  EXPECT_TRUE(check(just_valid).valid);

  auto wrong_secret = parsed_;
  // Swaps the last character for A, or for B if it was A already, so the secret is certain to
  // differ while its length stays the same.
  wrong_secret.secret.back() = wrong_secret.secret.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(check_api_key_row(wrong_secret, row_, now_, cache_).valid);
}

TEST_F(ApiKeyCheck, TheCacheStandsInOnlyForTheSameStoredHash) {
  // A stored hash no secret can match: only the cache can make it pass.
  auto placeholder = row_;
  placeholder.secret_hash = "$argon2id$v=19$m=65536,t=3,p=4$c2FsdHNhbHRzYWx0c2FsdA$AAAA";
  EXPECT_FALSE(check(placeholder).valid);
  // Plants an entry for a hash that just failed. When the same row passes now, the cache must have
  // answered, because Argon2 cannot have.
  cache_.remember(key_.token, key_.id, placeholder.secret_hash);
  EXPECT_TRUE(check(placeholder).valid);
  auto changed = placeholder;
  // One more character makes it a different stored hash, so the entry no longer applies and the
  // real verification fails. This way a changed hash in the row takes effect at once.
  changed.secret_hash += "A";
  EXPECT_FALSE(check(changed).valid);
  cache_.remember(key_.token, "fedcba9876543210", placeholder.secret_hash);
  EXPECT_FALSE(check(placeholder).valid) << "an entry is tied to its row id";

  // A real verification is remembered against the hash the row will hold next.
  cache_.clear();
  EXPECT_TRUE(check(row_).valid);
  // The row's hash is current and needs no replacement, so the entry is stored under that same
  // hash.
  EXPECT_TRUE(cache_.contains(key_.token, row_.id, row_.secret_hash));
  EXPECT_EQ(cache_.size(), 1u);
}

TEST_F(ApiKeyCheck, OlderHashesAreVerifiedOnceAndReplaced) {
  // Makes a real Argon2 hash of the same secret with much lower costs, so it verifies but counts
  // as outdated. The script lines start at column zero because Python would reject the
  // indentation, and the secret travels as JSON on standard input.
  const Json peer = test::run_python(R"(
import argon2, json, sys
print(json.dumps(argon2.PasswordHasher(time_cost=1, memory_cost=1024, parallelism=1).hash(json.load(sys.stdin)["s"])))
)",
                                     {{"s", parsed_.secret}});
  auto old = row_;
  old.secret_hash = peer.get<std::string>();
  const auto first = check(old);
  ASSERT_TRUE(first.valid);
  ASSERT_TRUE(first.replacement_hash);
  EXPECT_FALSE(argon2_needs_rehash(*first.replacement_hash));
  // Once the row holds the replacement, the cache recognises it; a row that kept the old hash
  // (the write-back failed) is simply verified again.
  auto upgraded = row_;
  upgraded.secret_hash = *first.replacement_hash;
  // The first check stored the entry under the replacement hash and not under the old one. That is
  // why the upgraded row passes without a new replacement, while the old row goes through
  // verification again and gets one.
  EXPECT_TRUE(cache_.contains(key_.token, upgraded.id, upgraded.secret_hash));
  const auto second = check(upgraded);
  EXPECT_TRUE(second.valid);
  EXPECT_FALSE(second.replacement_hash);
  const auto again = check(old);
  EXPECT_TRUE(again.valid);
  EXPECT_TRUE(again.replacement_hash);
}

TEST_F(ApiKeyCheck, VerifyRunsEveryStepAndChecksTheUser) {
  // Any user type with these two fields will do here: the verification reads is_active and hands
  // the loaded user back in its result.
  struct User {
    std::string id;
    bool is_active = true;
  };
  std::optional<ApiKeyRowView> stored = row_;
  std::optional<User> user = User{row_.user_id};
  std::vector<std::string> asked_rows, asked_users;
  // The lambdas return stored and user by reference to these locals, so a change made to them
  // below takes effect at the next verify call.
  auto verify = [&](std::string_view text) {
    return verify_api_key_with(
        text,
        [&](const std::string& id) {
          asked_rows.push_back(id);
          return stored;
        },
        [&](const std::string& id) {
          asked_users.push_back(id);
          return user;
        },
        now_, cache_);
  };

  auto ok = verify(key_.token);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->api_key_id, key_.id);
  EXPECT_EQ(ok->user.id, row_.user_id);
  EXPECT_FALSE(ok->replacement_hash);
  EXPECT_EQ(asked_rows, std::vector<std::string>{key_.id});
  EXPECT_EQ(asked_users, std::vector<std::string>{row_.user_id});

  user->is_active = false;
  EXPECT_FALSE(verify(key_.token));
  user.reset();
  EXPECT_FALSE(verify(key_.token));
  user = User{row_.user_id};
  // The key is still in the cache from the first success, yet a row revoked exactly at now_ is
  // refused. asked_users is cleared next, to show that neither a revoked nor a missing row leads
  // to a user lookup.
  stored->revoked_at = now_;
  asked_users.clear();
  EXPECT_FALSE(verify(key_.token));
  stored.reset();
  EXPECT_FALSE(verify(key_.token));
  EXPECT_TRUE(asked_users.empty());

  asked_rows.clear();
  EXPECT_FALSE(verify("Bearer " + key_.token));
  // Dropping 30 of the 54 secret characters leaves 24, which is under the minimum of 32, so
  // parsing fails before any lookup.
  EXPECT_FALSE(verify(key_.token.substr(0, key_.token.size() - 30)));
  EXPECT_TRUE(asked_rows.empty()) << "texts that are not keys never reach the database";
}

TEST(ApiKeys, BearerHeaderGivesTheTextAfterTheFirstBlank) {
  // The scheme name matches in any case and blanks around the token are dropped, but one inside it
  // stays. "Bearer " with its blank gives an empty token, whereas "Bearer" alone gives none.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Bearer sk-quorvalen-x", "sk-quorvalen-x"},
      {"bEaReR   sk-quorvalen-x  ", "sk-quorvalen-x"},
      {"Bearer a b", "a b"},
      {"Bearer ", ""},
      {"Bearer", std::nullopt},
      {"Bearersk-quorvalen-x", std::nullopt},
      {"Basic dXNlcjpwYXNz", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [header, expected] : cases) EXPECT_EQ(bearer_token_from_authorization(header), expected) << header;
}

TEST(VerifiedApiKeyCacheTest, KeepsTheMostRecentlyUsedEntries) {
  // With room for two entries, the lookup of key-a makes key-b the least recently used, so key-c
  // pushes out key-b although key-a was added first.
  VerifiedApiKeyCache cache(2);
  cache.remember("key-a", "a", "ha");
  cache.remember("key-b", "b", "hb");
  EXPECT_TRUE(cache.contains("key-a", "a", "ha"));  // a is now the most recent
  cache.remember("key-c", "c", "hc");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.contains("key-a", "a", "ha"));
  EXPECT_FALSE(cache.contains("key-b", "b", "hb"));
  EXPECT_TRUE(cache.contains("key-c", "c", "hc"));
  // Remembering the same key again replaces its hash and adds no second entry, so the old hash
  // stops matching.
  cache.remember("key-a", "a", "ha2");
  EXPECT_FALSE(cache.contains("key-a", "a", "ha"));
  EXPECT_TRUE(cache.contains("key-a", "a", "ha2"));
  cache.forget("key-a");
  EXPECT_FALSE(cache.contains("key-a", "a", "ha2"));
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace qv::core
