/*
 * Checks that the provider settings row and the user's configuration file stay in step, against a
 * test database and a file. The start-up import fills the row from the file once; after that the
 * row decides and each save is mirrored into the file. Auth keys live in the file alone, so they
 * must survive every rewrite without reaching the row. Codex tokens take another path: they are
 * read from the process settings and saved by a call of their own, which may run at the same time
 * as an ordinary save.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "config_test_env.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/provider_settings/provider_settings_store.hpp"
#include "core/settings/settings.hpp"
#include "records/errors.hpp"

namespace qv::core {
namespace {

class ProviderSettingsStore : public test::ConfigTestEnv {
 protected:
  void SetUp() override {
    // The base set-up runs first, since the database is added to the environment it prepares.
    ConfigTestEnv::SetUp();
    use_database();
  }
  // Reads through a session of its own, so a test compares what was saved and not what its own
  // session still holds. A missing row gives null, which differs from a row with an empty object.
  Json row_config() {
    auto session = db::open_session();
    auto row = db::Table<db::ProviderSettings>::get(session, PROVIDER_SETTINGS_ID);
    return row ? row->config : Json();
  }
};

TEST_F(ProviderSettingsStore, StartUpImportTakesTheFileWithoutAuthKeysAndKeepsThemInTheFile) {
  write_config({{"LLM", "openai"}, {"AUTH_SECRET_KEY", "k"}, {"auth_username", "u"}});
  auto session = db::open_session();
  EXPECT_EQ(migrate_provider_settings_from_file(session), (Json{{"LLM", "openai"}}));
  EXPECT_EQ(row_config(), (Json{{"LLM", "openai"}}));
  EXPECT_EQ(read_config(), (Json{{"LLM", "openai"}, {"AUTH_SECRET_KEY", "k"}, {"auth_username", "u"}}));

  // From now on the row is the master: a second start overwrites the file's provider keys.
  write_config({{"LLM", "google"}, {"AUTH_SECRET_KEY", "k"}});
  // The row already holds openai, so google from the file is neither returned nor kept.
  EXPECT_EQ(migrate_provider_settings_from_file(session), (Json{{"LLM", "openai"}}));
  EXPECT_EQ(read_config(), (Json{{"LLM", "openai"}, {"AUTH_SECRET_KEY", "k"}}));
}

TEST_F(ProviderSettingsStore, SaveMergesCommitsAndMirrors) {
  write_config({{"AUTH_SECRET_KEY", "k"}, {"STRAY", 1}});
  auto session = db::open_session();
  // The request's auth key and Codex token are dropped. In the file AUTH_SECRET_KEY keeps its own
  // value k, while STRAY, which is neither an auth key nor in the row, disappears.
  const Json saved = save_provider_settings(session, {{"LLM", "openai"}, {"AUTH_SECRET_KEY", "evil"},
                                                      {"CODEX_ACCESS_TOKEN", "x"}, {"EXTRA", "kept"}});
  EXPECT_EQ(saved, (Json{{"LLM", "openai"}, {"EXTRA", "kept"}}));
  EXPECT_EQ(row_config(), saved);
  EXPECT_EQ(read_config(), (Json{{"LLM", "openai"}, {"EXTRA", "kept"}, {"AUTH_SECRET_KEY", "k"}}));
}

TEST_F(ProviderSettingsStore, InvalidValueIsRefusedBeforeAnythingChanges) {
  auto session = db::open_session();
  save_provider_settings(session, {{"LLM", "openai"}});
  const Json file_before = read_config();
  try {
    // LLM is valid here and only the 0 is refused: the whole request must fail, or the row would
    // end up with google.
    save_provider_settings(session, {{"LLM", "google"}, {"LLM_MAX_OUTPUT_TOKENS", 0}});
    FAIL() << "accepted";
  } catch (const records::ValidationError& e) {
    ASSERT_EQ(e.errors().size(), 1u);
    EXPECT_EQ(e.errors()[0].loc, Json::array({"LLM_MAX_OUTPUT_TOKENS"}));
  }
  EXPECT_EQ(row_config(), (Json{{"LLM", "openai"}}));
  EXPECT_EQ(read_config(), file_before);
}

TEST_F(ProviderSettingsStore, CodexTokenSaveWritesFileAndRow) {
  auto session = db::open_session();
  save_provider_settings(session, {{"LLM", "codex"}});
  settings::set("CODEX_ACCESS_TOKEN", "acc");
  settings::set("CODEX_IS_PRO", "True");
  settings::set("CODEX_MODEL", "m");
  save_codex_tokens_to_user_config();
  const Json file = read_config();
  EXPECT_EQ(file["CODEX_ACCESS_TOKEN"], "acc");
  // The refresh token was never set in this test and reads back as null. CODEX_IS_PRO is set as
  // the text "True" and arrives as a boolean.
  EXPECT_TRUE(file["CODEX_REFRESH_TOKEN"].is_null());
  EXPECT_EQ(file["CODEX_IS_PRO"], true);
  EXPECT_FALSE(file.contains("CODEX_MODEL"));
  EXPECT_EQ(row_config()["CODEX_ACCESS_TOKEN"], "acc");
  EXPECT_EQ(row_config()["LLM"], "codex");
  // The model is written only when the argument asks for it; the plain call above left CODEX_MODEL
  // out of the file.
  save_codex_tokens_to_user_config(true);
  EXPECT_EQ(read_config()["CODEX_MODEL"], "m");
}

// Both savers read, change and write the same row and file. If one wrote back a copy read before
// the other's save, an older value would return; after 15 rounds each side must therefore show its
// own last value, token-14 and model-14.
TEST_F(ProviderSettingsStore, ConcurrentCodexAndAdminSavesKeepBothValues) {
  {
    auto session = db::open_session();
    save_provider_settings(session, {{"LLM", "codex"}});
  }
  constexpr int rounds = 15;
  std::thread codex([] {
    for (int i = 0; i < rounds; ++i) {
      settings::set("CODEX_ACCESS_TOKEN", "token-" + std::to_string(i));
      save_codex_tokens_to_user_config();
    }
  });
  std::thread admin([] {
    auto session = db::open_session();
    for (int i = 0; i < rounds; ++i) save_provider_settings(session, {{"OPENAI_MODEL", "model-" + std::to_string(i)}});
  });
  codex.join();
  admin.join();
  const std::string last_token = "token-" + std::to_string(rounds - 1);
  const std::string last_model = "model-" + std::to_string(rounds - 1);
  for (const Json& config : {row_config(), read_config()}) {
    EXPECT_EQ(config["CODEX_ACCESS_TOKEN"], last_token) << config.dump();
    EXPECT_EQ(config["OPENAI_MODEL"], last_model) << config.dump();
  }
}

TEST_F(ProviderSettingsStore, WithoutAFileTheRowStillChanges) {
  // With no path there is no file to import from or mirror to, and the save must still reach the
  // row.
  settings::unset("USER_CONFIG_PATH");
  auto session = db::open_session();
  EXPECT_EQ(get_provider_settings(session), Json::object());
  save_provider_settings(session, {{"LLM", "ollama"}});
  EXPECT_EQ(row_config(), (Json{{"LLM", "ollama"}}));
}

}  // namespace
}  // namespace qv::core
