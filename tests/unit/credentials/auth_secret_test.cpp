/*
 * Checks how the signing key for sessions is created, kept and replaced in the user config file,
 * and how the recovery copy of the admin's login is stored beside it. The fixture points the
 * USER_CONFIG_PATH setting at a temporary file, which the tests fill directly, as another process
 * might, and read back through the config store. Tokens signed before and after a key change show
 * what a rotation does to open sessions.
 */
#include "core/credentials/auth_secret.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "core/credentials/session_tokens.hpp"
#include "core/settings/settings.hpp"
#include "core/user_config/user_config_store.hpp"
#include "util/crypto.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

class AuthSecret : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-auth-secret-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    path_ = (root_ / "config" / "userConfig.json").string();
    // Settings outlive a single test, so TearDown has to unset this again, or later tests would
    // use a path that has been deleted.
    settings::set("USER_CONFIG_PATH", path_);
  }
  void TearDown() override {
    settings::unset("USER_CONFIG_PATH");
    fs::remove_all(root_);
  }
  void write(const Json& config) {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_) << config.dump();
  }
  // Reads through the store and so falls back to the backup when the main file is unusable. A test
  // that wants a clean start has to remove both files.
  Json file() const { return read_user_config_file(path_); }

  fs::path root_;
  std::string path_;
};

TEST_F(AuthSecret, IsMadeOnceAndKeptBesideTheOtherSettings) {
  // An empty key counts as missing, so a new one is made while LLM stays as it was.
  write({{"LLM", "ollama"}, {"AUTH_SECRET_KEY", ""}});
  const std::string key = get_or_create_auth_secret();
  // 32 random bytes are 256 bits, and at 6 bits a character they take 43 base64url characters
  // without padding.
  EXPECT_EQ(key.size(), 43u);
  EXPECT_EQ(util::crypto::base64url_decode(key).value_or("").size(), 32u);
  EXPECT_EQ(get_or_create_auth_secret(), key);
  EXPECT_EQ(file(), (Json{{"LLM", "ollama"}, {"AUTH_SECRET_KEY", key}}));

  // A key another process wrote is used as it is, and read afresh each time.
  write({{"AUTH_SECRET_KEY", "written-elsewhere"}});
  EXPECT_EQ(get_or_create_auth_secret(), "written-elsewhere");
}

TEST_F(AuthSecret, AKeyReplacedByAnotherProcessCountsFromTheNextUse) {
  const std::string first(43, 'a'), second(43, 'b');
  write({{"AUTH_SECRET_KEY", first}});
  EXPECT_EQ(get_or_create_auth_secret(), first);
  // Replaced as the store replaces the file (a new file renamed over it), at once and with the
  // same size, so only the file's identity tells the two apart.
  const std::string fresh = path_ + ".other-process";
  // The new file lies in the same directory as the old one, so the rename stays within one file
  // system and replaces the old file in a single step.
  std::ofstream(fresh) << Json{{"AUTH_SECRET_KEY", second}}.dump();
  fs::rename(fresh, path_);
  EXPECT_EQ(get_or_create_auth_secret(), second);
}

TEST_F(AuthSecret, ConcurrentFirstUsesAgreeOnOneKey) {
  constexpr int N = 8;
  std::vector<std::string> keys(N);
  std::vector<std::thread> threads;
  // The vector has its full size beforehand and each thread writes only its own slot, so the
  // results need no lock.
  for (int i = 0; i < N; ++i) threads.emplace_back([&keys, i] { keys[i] = get_or_create_auth_secret(); });
  for (auto& t : threads) t.join();
  // If two threads each made a key, the set would hold more than one. The check after it makes
  // sure the agreed key is also the one on disk.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u);
  EXPECT_EQ(file()["AUTH_SECRET_KEY"], keys[0]);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AuthSecret, WithoutAConfigPathAKeyCannotBeMade) {
  settings::unset("USER_CONFIG_PATH");
  try {
    get_or_create_auth_secret();
    ADD_FAILURE();
  } catch (const AuthConfigurationError& e) {
    EXPECT_STREQ(e.what(), "USER_CONFIG_PATH is not set");
  }
  // Whatever needs the key or has to write the file must fail without a path. Reading the legacy
  // credentials reports none instead of throwing.
  EXPECT_THROW(get_jwt_strategy(), AuthConfigurationError);
  EXPECT_THROW(persist_admin_credentials("admin", "hash"), AuthConfigurationError);
  const auto legacy = get_legacy_admin_credentials();
  EXPECT_FALSE(legacy.username);
  EXPECT_FALSE(legacy.password_hash);
}

TEST_F(AuthSecret, RecoveryCopyKeepsOrRotatesTheKey) {
  write({{"OPENAI_MODEL", "gpt"}, {"AUTH_SECRET_KEY", "original"}});
  // The user name is trimmed before it is stored. Without the third argument the existing key is
  // kept, so sessions signed with it go on working.
  persist_admin_credentials("  root  ", "$argon2id$x");
  EXPECT_EQ(file(), (Json{{"OPENAI_MODEL", "gpt"},
                          {"AUTH_SECRET_KEY", "original"},
                          {"AUTH_USERNAME", "root"},
                          {"AUTH_PASSWORD_HASH", "$argon2id$x"}}));

  const std::string old_token = get_jwt_strategy().write_token("6f1c2a9e-3b7d-4c55-9a21-0d8e4f6b7a10", 1);
  // The least a user must offer to the token reader. auth_version equals the 1 written into the
  // token, so only the signing key can decide whether the token is accepted.
  struct U {
    bool is_active = true;
    long long auth_version = 1;
  };
  auto loader = [](const std::string&) { return std::optional<U>(U{}); };
  EXPECT_TRUE(get_jwt_strategy().read_token(old_token, loader));

  // Passing true asks for a fresh signing key along with the new hash; unrelated settings must
  // survive that as well.
  persist_admin_credentials("root", "$argon2id$y", true);
  const Json after = file();
  EXPECT_NE(after["AUTH_SECRET_KEY"], "original");
  EXPECT_EQ(after["AUTH_SECRET_KEY"].get<std::string>().size(), 43u);
  EXPECT_EQ(after["AUTH_PASSWORD_HASH"], "$argon2id$y");
  EXPECT_EQ(after["OPENAI_MODEL"], "gpt");
  EXPECT_FALSE(get_jwt_strategy().read_token(old_token, loader)) << "a new signing key ends every session";

  // Both files have to go. With the backup left in place the store would read the earlier key from
  // it, and nothing would be missing.
  fs::remove(path_);
  fs::remove(path_ + ".bak");
  persist_admin_credentials("root", "h");
  EXPECT_EQ(file()["AUTH_SECRET_KEY"].get<std::string>().size(), 43u) << "made when missing";
}

TEST_F(AuthSecret, LegacyCredentialsAreTakenOnlyWhenUsable) {
  struct Case {
    Json config;
    std::optional<std::string> username, hash;
  };
  // The user name is trimmed and a blank one counts as absent, but the hash is taken exactly as it
  // stands, so " h " keeps its blanks. Values that are not strings, such as 42 or null, are
  // treated as absent and raise no error.
  const Case cases[] = {
      {Json::object(), std::nullopt, std::nullopt},
      {{{"AUTH_USERNAME", "  admin "}, {"AUTH_PASSWORD_HASH", "pbkdf2_sha256$1$a$b"}}, "admin", "pbkdf2_sha256$1$a$b"},
      {{{"AUTH_USERNAME", "   "}, {"AUTH_PASSWORD_HASH", ""}}, std::nullopt, std::nullopt},
      {{{"AUTH_USERNAME", 42}, {"AUTH_PASSWORD_HASH", nullptr}}, std::nullopt, std::nullopt},
      {{{"AUTH_PASSWORD_HASH", " h "}}, std::nullopt, " h "},
  };
  for (const auto& c : cases) {
    write(c.config);
    const auto got = get_legacy_admin_credentials();
    EXPECT_EQ(got.username, c.username) << c.config.dump();
    EXPECT_EQ(got.password_hash, c.hash) << c.config.dump();
  }
}

}  // namespace
}  // namespace qv::core
