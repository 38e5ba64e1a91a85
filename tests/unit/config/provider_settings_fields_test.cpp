/*
 * Pins the rules for provider settings held as plain JSON, with no database and no file. A merge
 * lays a request over the stored object key by key, with exceptions for keys that a request may
 * not set or clear. Masking and restoring are a pair: a secret replaced by a placeholder on the
 * way out is taken back from the stored object on the way in. Sanitising drops auth keys by their
 * prefix, whatever the case of the letters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/provider_settings/provider_settings_fields.hpp"

namespace qv::core {
namespace {

struct MergeCase {
  const char* name;
  Json existing;
  Json incoming;
  Json expected;
};

class ProviderSettingsMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ProviderSettingsMerge, Merges) {
  const auto& c = GetParam();
  EXPECT_EQ(merge_provider_settings(c.existing, c.incoming), c.expected) << c.name;
}

// A null for LLM is stored as null, but a null or an empty array for an advanced field removes the
// key, while false is a real value there and stays.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProviderSettingsMerge,
    ::testing::Values(
        MergeCase{"incoming keys override, nulls included", {{"LLM", "openai"}, {"OPENAI_MODEL", "a"}},
                  {{"LLM", nullptr}, {"GOOGLE_MODEL", "g"}},
                  {{"LLM", nullptr}, {"OPENAI_MODEL", "a"}, {"GOOGLE_MODEL", "g"}}},
        MergeCase{"codex tokens never come from a request", {{"CODEX_ACCESS_TOKEN", "t1"}},
                  {{"CODEX_ACCESS_TOKEN", "evil"}, {"CODEX_REFRESH_TOKEN", "x"}}, {{"CODEX_ACCESS_TOKEN", "t1"}}},
        MergeCase{"status fields never stored", Json::object(),
                  {{"QUORVALEN_CONNECTED", true}, {"QUORVALEN_EMAIL", "a@b"}}, Json::object()},
        MergeCase{"empty codex model keeps the stored one", {{"CODEX_MODEL", "gpt-5"}}, {{"CODEX_MODEL", ""}},
                  {{"CODEX_MODEL", "gpt-5"}}},
        MergeCase{"empty-preserved field can change", {{"OPEN_WEBUI_IMAGE_URL", "a"}}, {{"OPEN_WEBUI_IMAGE_URL", "b"}},
                  {{"OPEN_WEBUI_IMAGE_URL", "b"}}},
        MergeCase{"cleared advanced field is removed", {{"LLM_GENERATION_PROFILE", "deep"}, {"LLM", "x"}},
                  {{"LLM_GENERATION_PROFILE", nullptr}, {"OPENROUTER_PROVIDER_ORDER", Json::array()}},
                  {{"LLM", "x"}}},
        MergeCase{"false advanced field is kept", Json::object(), {{"DISABLE_THINKING", false}},
                  {{"DISABLE_THINKING", false}}},
        MergeCase{"auth keys dropped from both sides", {{"AUTH_SECRET_KEY", "s"}, {"LLM", "a"}},
                  {{"auth_secret_key", "t"}, {"Auth_Username", "u"}}, {{"LLM", "a"}}}),
    [](const auto& info) {
      std::string n = info.param.name;
      // gtest takes only letters, digits and underscores in a test name: "false advanced field is
      // kept" becomes false_advanced_field_is_kept. Two names that differ only in punctuation
      // would clash. The cast keeps isalnum defined for a negative char.
      for (auto& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(ProviderSettingsSecrets, MaskedWhenSetAndRestoredWhenSentBack) {
  const Json stored{{"OPENAI_API_KEY", "sk-1"}, {"GOOGLE_API_KEY", ""}, {"CODEX_ACCESS_TOKEN", "tok"},
                    {"BEDROCK_AWS_SECRET_ACCESS_KEY", "s"}, {"BEDROCK_AWS_ACCESS_KEY_ID", "id"},
                    {"CODEX_TOKEN_EXPIRES", "123"}, {"LLM_MAX_OUTPUT_TOKENS", 10}, {"OPENAI_MODEL", "m"}};
  const Json masked = mask_provider_settings_secrets(stored);
  EXPECT_EQ(masked["OPENAI_API_KEY"], "__configured__");
  // An empty secret stays empty, so that a reader can tell unset from set.
  EXPECT_EQ(masked["GOOGLE_API_KEY"], "");
  EXPECT_EQ(masked["CODEX_ACCESS_TOKEN"], "__configured__");
  EXPECT_EQ(masked["BEDROCK_AWS_SECRET_ACCESS_KEY"], "__configured__");
  EXPECT_EQ(masked["BEDROCK_AWS_ACCESS_KEY_ID"], "__configured__");
  EXPECT_EQ(masked["CODEX_TOKEN_EXPIRES"], "123");
  EXPECT_EQ(masked["LLM_MAX_OUTPUT_TOKENS"], 10);
  EXPECT_EQ(masked["OPENAI_MODEL"], "m");

  // The placeholder has a meaning for secret keys alone: OPENAI_API_KEY gets sk-1 back,
  // PEXELS_API_KEY has nothing stored and is dropped, and OPENAI_MODEL keeps the text as an
  // ordinary value.
  const Json sent_back{{"OPENAI_API_KEY", "__configured__"}, {"PEXELS_API_KEY", "__configured__"},
                       {"OPENAI_MODEL", "__configured__"}, {"GOOGLE_API_KEY", "new"}};
  EXPECT_EQ(restore_masked_secrets(sent_back, stored),
            (Json{{"OPENAI_API_KEY", "sk-1"}, {"OPENAI_MODEL", "__configured__"}, {"GOOGLE_API_KEY", "new"}}));
}

TEST(ProviderSettingsSanitise, DropsAuthKeysInAnyCase) {
  // The underscore is part of the prefix, which is why AUTHOR stays.
  EXPECT_EQ(sanitize_provider_settings({{"AUTH_X", 1}, {"auth_y", 2}, {"AUTHOR", 3}}), (Json{{"AUTHOR", 3}}));
  EXPECT_EQ(sanitize_provider_settings(nullptr), Json::object());
}

}  // namespace
}  // namespace qv::core
