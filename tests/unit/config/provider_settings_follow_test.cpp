// Another server saved the provider settings row: this one follows it into its own file and
// settings, once, and a file edited by hand stays in force until the row changes again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config_test_env.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/provider_settings/provider_settings_follow.hpp"
#include "core/provider_settings/provider_settings_store.hpp"
#include "core/settings/settings.hpp"
#include "core/user_config/env_refresh.hpp"

namespace qv::core {
namespace {

class ProviderSettingsFollow : public test::ConfigTestEnv {
 protected:
  void SetUp() override {
    ConfigTestEnv::SetUp();
    use_database();
  }
  // What a save through another server (with a file of its own) leaves: the row alone changed.
  void row_saved_elsewhere(const Json& config) {
    auto session = db::open_session();
    db::Table<db::ProviderSettings>::update(session, PROVIDER_SETTINGS_ID,
                                            {{"config", db::json_param(config)},
                                             {"updated_at", db::Param(db::get_current_utc_datetime())}});
  }
};

TEST_F(ProviderSettingsFollow, ARowChangedElsewhereReachesTheFileAndTheSettingsOnce) {
  write_config({{"LLM", "openai"}, {"OPENAI_MODEL", "old-model"}, {"AUTH_SECRET_KEY", "k"}});
  auto session = db::open_session();
  migrate_provider_settings_from_file(session);
  update_env_with_user_config();
  EXPECT_FALSE(follow_provider_settings_row(session));  // the first look remembers
  EXPECT_EQ(settings::get("OPENAI_MODEL"), "old-model");

  row_saved_elsewhere({{"LLM", "openai"}, {"OPENAI_MODEL", "new-model"}});
  EXPECT_TRUE(follow_provider_settings_row(session));
  EXPECT_EQ(settings::get("OPENAI_MODEL"), "new-model");
  EXPECT_EQ(read_config(), (Json{{"LLM", "openai"}, {"OPENAI_MODEL", "new-model"}, {"AUTH_SECRET_KEY", "k"}}));
  EXPECT_FALSE(follow_provider_settings_row(session));

  // A hand edit of the file is not undone while the row stays as it is.
  write_config({{"LLM", "openai"}, {"OPENAI_MODEL", "edited-by-hand"}, {"AUTH_SECRET_KEY", "k"}});
  EXPECT_FALSE(follow_provider_settings_row(session));
  EXPECT_EQ(read_config()["OPENAI_MODEL"], "edited-by-hand");
}

}  // namespace
}  // namespace qv::core
