// The signing key's fingerprint in the database: recorded by the first start, refused when a
// later start holds another key, replaced only when the change is declared.
#include "core/credentials/signing_key_record.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/credentials/auth_secret.hpp"
#include "core/settings/settings.hpp"
#include "core/user_config/user_config_file_snapshot.hpp"
#include "core/user_config/user_config_store.hpp"
#include "two_user_sqlite_env.hpp"
#include "util/crypto.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

class SigningKeyRecord : public ::qv::test::TwoUserSqliteEnv {
 protected:
  void configure() override {
    config_ = (dir_ / "config" / "userConfig.json").string();
    set_for_test("USER_CONFIG_PATH", config_);
    keep_setting("SIGNING_KEY_CHANGED");
    keep_setting("RESET_AUTH");
    settings::unset("SIGNING_KEY_CHANGED");
    settings::unset("RESET_AUTH");
  }
  void use_key(const std::string& key) {
    fs::create_directories(fs::path(config_).parent_path());
    std::ofstream(config_) << Json{{"AUTH_SECRET_KEY", key}}.dump();
    forget_user_config_snapshot();
  }
  std::string config_;
};

TEST(SigningKeyFingerprint, NamesTheKeyWithoutBeingAnyOfItsUses) {
  const std::string key = "k3y-material-" + std::string(30, 'q');
  const std::string fingerprint = signing_key_fingerprint(key);
  EXPECT_EQ(fingerprint.size(), 64u);
  EXPECT_EQ(fingerprint, signing_key_fingerprint(key));
  EXPECT_NE(fingerprint, signing_key_fingerprint(key + "x"));
  EXPECT_EQ(fingerprint.find(key), std::string::npos);
  // The API-key cipher is keyed with the plain digest of the signing key: the record must not
  // hand that out.
  EXPECT_NE(fingerprint, util::crypto::sha256_hex(key));
  EXPECT_NE(fingerprint, util::crypto::hex_encode(util::crypto::sha256(key)));
}

TEST_F(SigningKeyRecord, TheFirstStartRecordsLaterStartsMustHoldTheSameKey) {
  // No key in the file yet: the start makes one and records it.
  EXPECT_NO_THROW(check_signing_key_against_database());
  const std::string made = get_or_create_auth_secret();
  EXPECT_EQ(made.size(), 43u);
  EXPECT_NO_THROW(check_signing_key_against_database());  // the same key again

  use_key("another-key-" + std::string(31, 'z'));
  try {
    check_signing_key_against_database();
    ADD_FAILURE() << "a start with another key went on";
  } catch (const std::runtime_error& e) {
    const std::string line = e.what();
    EXPECT_NE(line.find("signing key"), std::string::npos) << line;
    EXPECT_NE(line.find("SIGNING_KEY_CHANGED"), std::string::npos) << line;
    EXPECT_EQ(line.find("another-key-"), std::string::npos) << line;
    EXPECT_EQ(line.find(made), std::string::npos) << line;
  }

  // Declared: recorded, and from then on the new key is the one every start must hold.
  settings::set("SIGNING_KEY_CHANGED", "true");
  EXPECT_NO_THROW(check_signing_key_against_database());
  settings::unset("SIGNING_KEY_CHANGED");
  EXPECT_NO_THROW(check_signing_key_against_database());
  use_key(made);
  EXPECT_THROW(check_signing_key_against_database(), std::runtime_error);
}

}  // namespace
}  // namespace qv::core
