// API keys against a real SQLite database, cross-checked with Python's argon2 and cryptography.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/auth/api_keys.hpp"
#include "core/auth/current_user.hpp"
#include "core/credentials/api_key_format.hpp"
#include "core/credentials/auth_secret.hpp"
#include "core/credentials/session_tokens.hpp"
#include "core/credentials/verified_api_key_cache.hpp"
#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "core/settings/settings.hpp"
#include "core/user_config/user_config_store.hpp"
#include "unit/credentials/python_peer.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

// Runs API keys through their whole life against a SQLite file made afresh for each test: issue,
// storage, verification, reveal and revocation. The fixture points the settings at a private
// folder, opens an engine and session there and inserts one user who owns the keys. Tests then
// change rows directly through the table layer, or replace the signing key, and check what
// verification answers next. The cache of verified keys outlives a single test, so setup empties
// it.
class ApiKeyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's database; the
    // removal that follows clears leftovers of an earlier process with the same id.
    dir_ = fs::temp_directory_path() / ("qv-keys-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    settings::set("DATABASE_URL", "sqlite:///" + (dir_ / "db.sqlite").string());
    settings::set("USER_CONFIG_PATH", (dir_ / "userConfig.json").string());
    // Both settings are in place before this point, so the new engine opens this test's file and
    // not one left from an earlier test.
    db::reset_engine();
    db::create_engine();
    session_.emplace(db::open_session());
    db::create_all_tables(*session_);
    user_.username = "writer";
    user_.hashed_password = "x";
    db::Table<db::User>::insert(*session_, user_);
    verified_api_key_cache().clear();
  }
  void TearDown() override {
    // The session goes before the engine it was opened on, and the folder is deleted last, when
    // nothing here still uses the database file.
    session_.reset();
    db::reset_engine();
    settings::unset("DATABASE_URL");
    settings::unset("USER_CONFIG_PATH");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::optional<db::DbSession> session_;
  db::User user_;
};

TEST_F(ApiKeyStore, StoredFormsAreReadableByIndependentPeers) {
  // A label of blanks only counts as no label, hence the default name expected below.
  auto issued = issue_api_key(*session_, user_.id, user_.id, "  ", 90);
  EXPECT_EQ(issued.row.label, "API client");
  auto row = db::Table<db::ApiKey>::get(*session_, issued.row.id);
  ASSERT_TRUE(row && row->token_encrypted);
  // Python rebuilds the Fernet key as the SHA-256 of the signing key. Argon2 covers only the part
  // of the token after its first dot, so the hash is checked against that part and not the whole
  // token.
  const Json out = test::run_python(R"(
import base64, hashlib, json, sys
import argon2
from cryptography.fernet import Fernet
d = json.load(sys.stdin)
f = Fernet(base64.urlsafe_b64encode(hashlib.sha256(d["signing_key"].encode()).digest()))
token = f.decrypt(d["encrypted"].encode()).decode()
secret = token.split(".", 1)[1]
print(json.dumps({"token": token, "hash_ok": argon2.PasswordHasher().verify(d["hash"], secret),
                  "mine": f.encrypt(b"made elsewhere").decode()}))
)",
                                    Json{{"signing_key", get_or_create_auth_secret()},
                                         {"encrypted", *row->token_encrypted},
                                         {"hash", row->secret_hash}});
  EXPECT_EQ(out["token"], issued.token);
  EXPECT_EQ(out["hash_ok"], true);
  // The opposite direction: text encrypted by Python must decrypt here, which shows that both
  // sides derive the same key.
  EXPECT_EQ(get_api_key_cipher().decrypt(out["mine"].get<std::string>()), "made elsewhere");
  EXPECT_EQ(reveal_api_key(*row), issued.token);
  // 366 and 0 fall outside the accepted lifetimes, while the 90 used above is inside.
  EXPECT_THROW(issue_api_key(*session_, user_.id, user_.id, "x", 366), ApiKeyExpiryError);
  EXPECT_THROW(issue_api_key(*session_, user_.id, user_.id, "x", 0), ApiKeyExpiryError);
}

TEST_F(ApiKeyStore, VerificationRecordsUseAndFollowsTheRowEveryTime) {
  auto issued = issue_api_key(*session_, user_.id, user_.id, "cli", 30);
  auto first = verify_api_key(*session_, issued.token);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->user.id, user_.id);
  EXPECT_EQ(verified_api_key_cache().size(), 1u);
  // Only a key whose secret was checked before spares a request the wait for Argon2.
  EXPECT_TRUE(api_key_checked_before("Bearer " + issued.token));
  EXPECT_FALSE(api_key_checked_before("Bearer " + issued.token + "x"));
  EXPECT_FALSE(api_key_checked_before("Basic " + issued.token));
  auto row = db::Table<db::ApiKey>::get(*session_, issued.row.id);
  ASSERT_TRUE(row && row->last_used_at);
  const auto used = *row->last_used_at;
  ASSERT_TRUE(verify_api_key(*session_, issued.token));  // answered from the cache: no new Argon2 run
  // A use within the interval is not written again (a commit per request waited on the log's
  // sync); one after it, or after a stored time ahead of the clock, is.
  EXPECT_EQ(*db::Table<db::ApiKey>::get(*session_, issued.row.id)->last_used_at, used);
  // The first shift makes the stored use one second older than the interval, the second puts it an
  // hour ahead; both must be replaced by the present time.
  for (const auto shift : {-API_KEY_USE_RECORD_INTERVAL - std::chrono::seconds(1), std::chrono::seconds(3600)}) {
    db::Table<db::ApiKey>::update(*session_, issued.row.id, {{"last_used_at", db::Param(used + shift)}});
    const auto before = db::get_current_utc_datetime();
    ASSERT_TRUE(verify_api_key(*session_, issued.token));
    const auto written = *db::Table<db::ApiKey>::get(*session_, issued.row.id)->last_used_at;
    EXPECT_GE(written, before);
    EXPECT_LE(written, db::get_current_utc_datetime());
  }

  // The key is cached by now, yet one extra character in the secret must still fail.
  EXPECT_FALSE(verify_api_key(*session_, issued.token + "x"));
  db::Table<db::User>::update(*session_, user_.id, {{"is_active", db::Param(false)}});
  EXPECT_FALSE(verify_api_key(*session_, issued.token));
  // Switching the user back on shows that the flag alone caused the refusal, and leaves the
  // revocation below as the only reason for the last one.
  db::Table<db::User>::update(*session_, user_.id, {{"is_active", db::Param(true)}});
  EXPECT_TRUE(verify_api_key(*session_, issued.token));
  db::Table<db::ApiKey>::update(*session_, issued.row.id, {{"revoked_at", db::Param(db::get_current_utc_datetime())}});
  EXPECT_FALSE(verify_api_key(*session_, issued.token));
}

// The stored encrypted token and the session token both depend on the signing key, so both are
// made before it is rotated. The Argon2 hash does not depend on it, which is why the key still
// verifies afterwards.
TEST_F(ApiKeyStore, ANewSigningKeyVoidsRevealsAndSessions) {
  auto issued = issue_api_key(*session_, user_.id, user_.id, "cli", 30);
  const std::string token = issue_session_token(user_);
  persist_admin_credentials("writer", "hash", /*rotate_secret=*/true);
  EXPECT_FALSE(reveal_api_key(*db::Table<db::ApiKey>::get(*session_, issued.row.id)));
  // The lookup would find the user, who still exists, so an empty result can only come from the
  // token being rejected.
  auto user = get_jwt_strategy().read_token(std::string_view(token), [&](const std::string& id) {
    return db::Table<db::User>::get(*session_, id);
  });
  EXPECT_FALSE(user);
  EXPECT_TRUE(verify_api_key(*session_, issued.token));  // the key itself stays valid
}

}  // namespace
}  // namespace qv::core
