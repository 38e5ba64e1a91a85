// Secrets taken out of provider texts before they are answered or logged.
#include "core/logging/secret_masking.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/settings/settings.hpp"

namespace qv::core {
namespace {

// Sets settings for one test and puts the old values back.
class MaskedSettings {
 public:
  explicit MaskedSettings(std::vector<std::pair<std::string, std::string>> values) {
    for (auto& [k, v] : values) {
      saved_.emplace_back(k, settings::get(k));
      settings::set(k, v);
    }
  }
  ~MaskedSettings() {
    for (auto& [k, v] : saved_) v ? settings::set(k, *v) : settings::unset(k);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SecretMasking, SecretSettingNames) {
  for (const char* secret : {"OPENAI_API_KEY", "CODEX_ACCESS_TOKEN", "CODEX_REFRESH_TOKEN", "BEDROCK_AWS_SECRET_ACCESS_KEY",
                             "BEDROCK_AWS_ACCESS_KEY_ID", "BEDROCK_AWS_SESSION_TOKEN", "AUTH_PASSWORD", "AUTH_PASSWORD_HASH",
                             "SENTRY_DSN", "client_secret", "MY_SECRET_THING"})
    EXPECT_TRUE(is_secret_setting_name(secret)) << secret;
  for (const char* plain : {"OPENAI_MODEL", "CODEX_TOKEN_EXPIRES", "LLM_MAX_OUTPUT_TOKENS", "LLM_REASONING_BUDGET_TOKENS",
                            "OLLAMA_URL", "KEYBOARD", "MONKEY", "CODEX_ACCOUNT_ID", ""})
    EXPECT_FALSE(is_secret_setting_name(plain)) << plain;
}

TEST(SecretMasking, ConfiguredSecretsAndKeyShapedTextAreMasked) {
  MaskedSettings s({{"ANTHROPIC_API_KEY", "plainkey-without-shape-1234"},
                    {"CODEX_REFRESH_TOKEN", "rt_refresh.value.9876"},
                    {"AUTH_PASSWORD", "hunter2hunter2"},
                    {"OPENAI_MODEL", "gpt-4.1-mini-2025"},  // not a secret, though as long as one
                    {"PEXELS_API_KEY", "short"}});          // too short to mask without mangling words
  struct Case {
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases = {
      {"key plainkey-without-shape-1234 rejected", "key [REDACTED] rejected"},
      {"token=rt_refresh.value.9876&x=1", "token=[REDACTED]&x=1"},
      {"bad password hunter2hunter2.", "bad password [REDACTED]."},
      {"model gpt-4.1-mini-2025 not found", "model gpt-4.1-mini-2025 not found"},
      {"a short story", "a short story"},
      {"Authorization: Bearer abc.DEF-123_456", "Authorization: Bearer [REDACTED]"},
      {"bearer    xyz0123456", "bearer    [REDACTED]"},
      {"Incorrect API key provided: sk-proj-Abc123_def456-XYZ.", "Incorrect API key provided: [REDACTED]."},
      {"sk-ant-api03-AAAABBBBCCCC and sk-or-v1-0123456789abcdef", "[REDACTED] and [REDACTED]"},
      {"GET /v1beta/models?key=AIzaSyA1234567890abcdefghij&alt=sse", "GET /v1beta/models?key=[REDACTED]&alt=sse"},
      {"key AIzaSyA1234567890abcdefghijklmno in body", "key [REDACTED] in body"},
      {"x-api-key: 'zzzzzzzzzzzz'", "x-api-key: '[REDACTED]'"},
      {R"({"api-key": "q1w2e3r4t5y6"})", R"({"api-key": "[REDACTED]"})"},
      {"AKIAIOSFODNN7EXAMPLE is not authorized", "[REDACTED] is not authorized"},
      {"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N expired",
       "token [REDACTED] expired"},
      // Ordinary prose stays as it is.
      {"The model is overloaded; task-0123456789 queued", "The model is overloaded; task-0123456789 queued"},
      {"Bearer", "Bearer"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text), c.masked) << c.text;
}

TEST(SecretMasking, ALaterSettingChangeIsSeen) {
  MaskedSettings first({{"TAVILY_API_KEY", "tvly-old-value-1"}, {"EXA_API_KEY", "exa-unrelated-value"}});
  EXPECT_EQ(mask_secrets("tvly-old-value-1"), "[REDACTED]");
  MaskedSettings second({{"TAVILY_API_KEY", "tvly-new-value-2"}, {"EXA_API_KEY", "exa-unrelated-value"}});
  EXPECT_EQ(mask_secrets("tvly-new-value-2 / tvly-old-value-1"), "[REDACTED] / tvly-old-value-1");
}

}  // namespace
}  // namespace qv::core
