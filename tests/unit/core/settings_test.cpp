#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <thread>

#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/settings/model_download_settings.hpp"
#include "core/settings/zip_limit_settings.hpp"
#include "util/child_process.hpp"

namespace qv::core::settings {
namespace {

// Restores the named settings when the test ends, so tests sharing this binary see no change.
class SettingsSnapshot {
 public:
  explicit SettingsSnapshot(std::initializer_list<std::string> names) {
    for (const auto& name : names) saved_.emplace_back(name, get(name));
  }
  ~SettingsSnapshot() {
    for (const auto& [name, value] : saved_) {
      if (value) set(name, *value);
      else unset(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
  if (value) set(name, *value);
  else unset(name);
}

TEST(Settings, GenericAccessKeepsTextAndDistinguishesEmptyFromUnset) {
  SettingsSnapshot keep({"QV_TEST_SETTING"});
  unset("QV_TEST_SETTING");
  EXPECT_FALSE(is_set("QV_TEST_SETTING"));
  EXPECT_EQ(get("QV_TEST_SETTING"), std::nullopt);
  set("QV_TEST_SETTING", "");
  EXPECT_TRUE(is_set("QV_TEST_SETTING"));
  EXPECT_EQ(get("QV_TEST_SETTING"), "");
  set("QV_TEST_SETTING", "  padded value \t");
  EXPECT_EQ(get("QV_TEST_SETTING"), "  padded value \t");
}

TEST(Settings, LoadCopiesTheProcessEnvironmentAndSetNeverWritesIt) {
  SettingsSnapshot keep({"QV_TEST_FROM_ENV", "QV_TEST_ONLY_IN_MAP"});
  ::setenv("QV_TEST_FROM_ENV", "launcher=value", 1);
  load_settings_from_environment();
  ::unsetenv("QV_TEST_FROM_ENV");
  EXPECT_EQ(get("QV_TEST_FROM_ENV"), "launcher=value");

  set("QV_TEST_ONLY_IN_MAP", "x");
  EXPECT_EQ(std::getenv("QV_TEST_ONLY_IN_MAP"), nullptr);
}

TEST(Settings, ChildEnvironmentCopiesTheMapAndAppliesOverrides) {
  SettingsSnapshot keep({"QV_TEST_CHILD_A", "QV_TEST_CHILD_B"});
  set("QV_TEST_CHILD_A", "a");
  set("QV_TEST_CHILD_B", "b");
  auto env = build_child_environment({{"QV_TEST_CHILD_B", "override"}, {"QV_TEST_EXTRA", "e"}});
  EXPECT_EQ(env.values.at("QV_TEST_CHILD_A"), "a");
  EXPECT_EQ(env.values.at("QV_TEST_CHILD_B"), "override");
  ASSERT_EQ(env.pointers.size(), env.values.size() + 1);
  EXPECT_EQ(env.pointers.back(), nullptr);
  std::set<std::string> entries(env.pointers.begin(), env.pointers.end() - 1);
  EXPECT_TRUE(entries.count("QV_TEST_CHILD_B=override"));

  // Moving keeps the pointer array valid.
  auto moved = std::move(env);
  EXPECT_TRUE(std::set<std::string>(moved.pointers.begin(), moved.pointers.end() - 1)
                  .count("QV_TEST_CHILD_A=a"));

  auto minimal = build_child_environment({{"ONLY", "1"}}, /*inherit=*/false);
  EXPECT_EQ(minimal.values, (std::map<std::string, std::string>{{"ONLY", "1"}}));
}

TEST(SettingsRegistry, SetterValueIsSeenByOtherThreadsAndLaterChildren) {
  SettingsSnapshot keep({"OPENAI_MODEL"});
  set_openai_model_env(" gpt-test ");
  std::optional<std::string> seen;
  std::thread([&] { seen = get_openai_model_env(); }).join();
  EXPECT_EQ(seen, " gpt-test ");

  auto env = build_child_environment();
  util::ChildOptions options;
  options.timeout = std::chrono::seconds(10);
  auto result = util::run_child({"/bin/sh", "-c", "printf '[%s]' \"$OPENAI_MODEL\""}, env.values, options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stdout_text, "[ gpt-test ]");
}

TEST(SettingsRegistry, LlmVariableHasTheProviderNamedFunctions) {
  SettingsSnapshot keep({"LLM"});
  set_llm_provider_env("anthropic");
  EXPECT_EQ(get("LLM"), "anthropic");
  EXPECT_EQ(get_llm_provider_env(), "anthropic");
}

TEST(SettingsRegistry, UserConfigVariablesAreDistinctAndStartWithTheSelection) {
  std::set<std::string_view> distinct(USER_CONFIG_VARIABLES.begin(), USER_CONFIG_VARIABLES.end());
  EXPECT_EQ(distinct.size(), USER_CONFIG_VARIABLES.size());
  EXPECT_EQ(USER_CONFIG_VARIABLES.front(), "LLM");
  EXPECT_EQ(USER_CONFIG_VARIABLES.back(), "CODEX_IS_PRO");
  EXPECT_TRUE(is_user_config_variable("WEB_SEARCH_MAX_RESULTS"));
  EXPECT_FALSE(is_user_config_variable("DATABASE_URL"));
  EXPECT_FALSE(is_user_config_variable("AUTH_SECRET_KEY"));
}

struct Case {
  std::optional<std::string> value;
  bool expected;
};

void expect_rule(const char* variable, bool (*rule)(), const std::vector<Case>& cases) {
  SettingsSnapshot keep({variable});
  for (const auto& c : cases) {
    set_or_unset(variable, c.value);
    EXPECT_EQ(rule(), c.expected) << variable << " = " << (c.value ? "'" + *c.value + "'" : "unset");
  }
}

TEST(SettingsRegistry, BooleanSwitchesKeepTheirOwnRules) {
  expect_rule("DISABLE_AUTH", is_disable_auth_enabled,
              {{std::nullopt, false}, {"True", true}, {"1", true}, {" yes\n", true}, {"on", true},
               {"y", false}, {"", false}, {"2", false}});
  expect_rule("ENABLE_PARALLEL_IMAGE_GENERATION", is_parallel_image_generation_enabled,
              {{std::nullopt, true}, {"", false}, {"  Yes ", true}, {"false", false}, {"0", false}});
  expect_rule("QUORVALEN_COMMUNITY_ENABLED", is_community_enabled,
              {{std::nullopt, true}, {"", true}, {"   ", true}, {"disabled", true},
               {" OFF ", false}, {"0", false}, {"No", false}, {"FALSE", false}, {"true", true}});
  expect_rule("QUORVALEN_MODEL_DOWNLOADS", is_model_download_enabled,
              {{std::nullopt, true}, {"", true}, {"on", true}, {" Off ", false}, {"false", false}, {"0", false},
               {"no", false}, {"later", true}});
  expect_rule("CAN_CHANGE_KEYS", is_can_change_keys_locked,
              {{std::nullopt, false}, {"false", true}, {"False", false}, {" false", false},
               {"0", false}, {"true", false}});
  expect_rule("MIGRATE_DATABASE_ON_STARTUP", is_migrate_database_on_startup_enabled,
              {{std::nullopt, true}, {"true", true}, {"True", true}, {"TRUE", false},
               {"1", false}, {" true", false}, {"", false}});
}

TEST(SettingsRegistry, ParseBoolOrNoneLowercasesButDoesNotTrim) {
  EXPECT_EQ(parse_bool_or_none(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_bool_or_none("true"), true);
  EXPECT_EQ(parse_bool_or_none("TrUe"), true);
  EXPECT_EQ(parse_bool_or_none(" true"), false);
  EXPECT_EQ(parse_bool_or_none("1"), false);
  EXPECT_EQ(parse_bool_or_none("yes"), false);
  EXPECT_EQ(parse_bool_or_none(""), false);
}

TEST(SettingsRegistry, MigrateGetterDefaultsToTrueText) {
  SettingsSnapshot keep({"MIGRATE_DATABASE_ON_STARTUP"});
  unset("MIGRATE_DATABASE_ON_STARTUP");
  EXPECT_EQ(get_migrate_database_on_startup_env(), "true");
  set("MIGRATE_DATABASE_ON_STARTUP", " no ");
  EXPECT_EQ(get_migrate_database_on_startup_env(), " no ");
}

TEST(SettingsRegistry, PublicOrigins) {
  SettingsSnapshot keep({"QUORVALEN_PUBLIC_URL", "NEXT_PUBLIC_FAST_API"});
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> public_url{
      {std::nullopt, std::nullopt},
      {"  https://deck.example.com//  ", "https://deck.example.com"},
      {"http://10.0.0.2:5000/base/", "http://10.0.0.2:5000/base"},
      {"HTTPS://deck.example.com", std::nullopt},
      {"deck.example.com", std::nullopt},
      {"///", std::nullopt},
  };
  for (const auto& [value, expected] : public_url) {
    set_or_unset("QUORVALEN_PUBLIC_URL", value);
    EXPECT_EQ(get_quorvalen_public_url(), expected) << value.value_or("unset");
  }
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> fast_api{
      {std::nullopt, std::nullopt},
      {"   ", std::nullopt},
      {"//", std::nullopt},
      {"http://localhost:8000//", "http://localhost:8000"},
      {" /api ", "/api"},
  };
  for (const auto& [value, expected] : fast_api) {
    set_or_unset("NEXT_PUBLIC_FAST_API", value);
    EXPECT_EQ(get_fastapi_public_base_url(), expected) << value.value_or("unset");
  }
}

TEST(SettingsRegistry, TheModelHubAndItsTimeLimitFallBackToTheirDefaults) {
  SettingsSnapshot keep({"QUORVALEN_MODEL_HUB_URL", "QUORVALEN_MODEL_DOWNLOAD_TIMEOUT_SECONDS"});
  const std::vector<std::pair<std::optional<std::string>, std::string>> hubs = {
      {std::nullopt, "https://huggingface.co"},
      {" http://127.0.0.1:8081/ ", "http://127.0.0.1:8081"},
      {"https://mirror.example/hub//", "https://mirror.example/hub"},
      {"ftp://mirror.example", "https://huggingface.co"},
      {"", "https://huggingface.co"},
  };
  for (const auto& [value, expected] : hubs) {
    set_or_unset("QUORVALEN_MODEL_HUB_URL", value);
    EXPECT_EQ(get_model_hub_url(), expected) << value.value_or("unset");
  }
  const std::vector<std::pair<std::optional<std::string>, long>> limits = {
      {std::nullopt, 900}, {"60", 60}, {" 1 ", 1}, {"0", 900}, {"86401", 900}, {"-5", 900}, {"ten", 900}, {"1e3", 900}};
  for (const auto& [value, expected] : limits) {
    set_or_unset("QUORVALEN_MODEL_DOWNLOAD_TIMEOUT_SECONDS", value);
    EXPECT_EQ(get_model_download_timeout().count(), expected) << value.value_or("unset");
  }
}

TEST(SettingsRegistry, ZipLimitsTakeWholeNumbersAndFallBackToTheDefaults) {
  SettingsSnapshot keep({"ZIP_MAX_ENTRY_BYTES", "ZIP_MAX_PACKAGE_BYTES", "ZIP_MAX_COMPRESSION_RATIO"});
  struct Case {
    std::optional<std::string> entry, package, ratio;
    std::uint64_t want_entry, want_package, want_ratio;
  };
  constexpr std::uint64_t MiB = 1 << 20;
  for (const Case& c : {
           Case{std::nullopt, std::nullopt, std::nullopt, 256 * MiB, 1024 * MiB, 100},
           Case{" 1000 ", "5000", "0", 1000, 5000, 0},  // a ratio of 0 turns the check off
           Case{"0", "-1", "abc", 256 * MiB, 1024 * MiB, 100},
           Case{"12MB", "1e9", "", 256 * MiB, 1024 * MiB, 100},
           Case{"99999999999999999999999", "+5", " 7 ", 256 * MiB, 1024 * MiB, 7},
       }) {
    set_or_unset("ZIP_MAX_ENTRY_BYTES", c.entry);
    set_or_unset("ZIP_MAX_PACKAGE_BYTES", c.package);
    set_or_unset("ZIP_MAX_COMPRESSION_RATIO", c.ratio);
    const archive::ZipLimits limits = zip_limits();
    EXPECT_EQ(limits.max_entry_bytes, c.want_entry) << c.entry.value_or("unset");
    EXPECT_EQ(limits.max_package_bytes, c.want_package) << c.package.value_or("unset");
    EXPECT_EQ(limits.max_compression_ratio, c.want_ratio) << c.ratio.value_or("unset");
  }
}

TEST(SettingsRegistry, OAuthIssuerIsAnHttpsOriginUnlessReplaced) {
  SettingsSnapshot keep({"QUORVALEN_OAUTH_ISSUER"});
  unset("QUORVALEN_OAUTH_ISSUER");
  const std::string issuer = get_quorvalen_oauth_issuer();
  EXPECT_TRUE(issuer.starts_with("https://"));
  EXPECT_NE(issuer.back(), '/');
  EXPECT_FALSE(get_quorvalen_oauth_client_id().empty());
  set("QUORVALEN_OAUTH_ISSUER", "http://127.0.0.1:9999/");
  EXPECT_EQ(get_quorvalen_oauth_issuer(), "http://127.0.0.1:9999");
}

TEST(SettingsRegistry, ProviderVocabulariesParseExactly) {
  for (auto p : ALL_LLM_PROVIDERS) EXPECT_EQ(parse_llm_provider(value(p)), p);
  for (auto p : ALL_IMAGE_PROVIDERS) EXPECT_EQ(parse_image_provider(value(p)), p);
  for (auto p : ALL_WEB_SEARCH_PROVIDERS) EXPECT_EQ(parse_web_search_provider(value(p)), p);
  EXPECT_EQ(ALL_LLM_PROVIDERS.size(), 16u);
  EXPECT_EQ(parse_image_provider("dall-e-3"), ImageProvider::DALLE3);
  EXPECT_EQ(parse_image_provider("gpt-image-1.5"), ImageProvider::GPT_IMAGE_1_5);
  EXPECT_EQ(parse_llm_provider("OpenAI"), std::nullopt);
  EXPECT_EQ(parse_llm_provider(" openai"), std::nullopt);
  EXPECT_EQ(parse_llm_provider(QUORVALEN_CLOUD_PROVIDER), std::nullopt);
  EXPECT_EQ(parse_web_search_provider("Auto"), std::nullopt);
}

}  // namespace
}  // namespace qv::core::settings
