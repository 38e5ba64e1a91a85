/*
 * Checks how text settings become the defaults of a model request: a profile, the reasoning
 * options and an output limit. One table covers accepted values and another the error reported for
 * bad ones, including which error wins when several settings are wrong. The last test covers the
 * two small predicates that decide whether the legacy thinking switches apply. Settings are
 * applied through scopes, and a fresh one per table row keeps rows independent.
 */
#include <gtest/gtest.h>

#include "ai/config/generation_defaults.hpp"
#include "llm_settings_scope.hpp"

namespace qv::ai::config {
namespace {

using namespace qv::llm;  // the model client's vocabulary

using Settings = std::map<std::string, std::optional<std::string>>;
using test::http_error_of;
using test::SettingsScope;

// The reasoning value lists on/off, effort and token budget in that order. A part left without a
// value means the setting made no choice, which is not the same as false or 0.
struct DefaultsCase {
  Settings settings;
  GenerationProfile profile;
  Reasoning reasoning;
  std::optional<int> max_output_tokens;
};

TEST(GenerationDefaults, ReadsProfileReasoningAndLimit) {
  using E = ReasoningEffort;
  // The profile is trimmed but keeps its case, while mode and effort are trimmed and lowercased,
  // so " Enabled " works. The legacy switches ignore case but are not trimmed, so " true" does
  // nothing. A mode of "auto" yields no choice of its own, yet it counts as explicit and silences
  // DISABLE_THINKING; a blank budget does not. With both legacy switches on, DISABLE_THINKING
  // wins.
  const std::vector<DefaultsCase> cases = {
      {{}, GenerationProfile::balanced, {}, std::nullopt},
      {{{"LLM_GENERATION_PROFILE", ""}}, GenerationProfile::balanced, {}, std::nullopt},
      {{{"LLM_GENERATION_PROFILE", " deep "}}, GenerationProfile::deep, {}, std::nullopt},
      {{{"LLM_GENERATION_PROFILE", "model_max"}, {"LLM_MAX_OUTPUT_TOKENS", " 2048 "}}, GenerationProfile::model_max, {}, 2048},
      {{{"LLM_MAX_OUTPUT_TOKENS", "  "}}, GenerationProfile::balanced, {}, std::nullopt},
      {{{"LLM_REASONING_MODE", " Enabled "}}, GenerationProfile::balanced, {true, std::nullopt, std::nullopt}, std::nullopt},
      {{{"LLM_REASONING_MODE", "disabled"}}, GenerationProfile::balanced, {false, std::nullopt, std::nullopt}, std::nullopt},
      {{{"LLM_REASONING_MODE", "AUTO"}}, GenerationProfile::balanced, {}, std::nullopt},
      {{{"LLM_REASONING_EFFORT", "Default"}}, GenerationProfile::balanced, {}, std::nullopt},
      {{{"LLM_REASONING_EFFORT", "HIGH"}}, GenerationProfile::balanced, {std::nullopt, E::high, std::nullopt}, std::nullopt},
      {{{"LLM_REASONING_EFFORT", "none"}}, GenerationProfile::balanced, {std::nullopt, E::none, std::nullopt}, std::nullopt},
      {{{"LLM_REASONING_BUDGET_TOKENS", " 0 "}}, GenerationProfile::balanced, {std::nullopt, std::nullopt, 0}, std::nullopt},
      {{{"LLM_REASONING_BUDGET_TOKENS", "+4096"}}, GenerationProfile::balanced, {std::nullopt, std::nullopt, 4096}, std::nullopt},
      // Legacy switches count only without explicit reasoning settings.
      {{{"DISABLE_THINKING", "TRUE"}}, GenerationProfile::balanced, {false, std::nullopt, std::nullopt}, std::nullopt},
      {{{"DISABLE_THINKING", "TRUE"}, {"LLM_REASONING_MODE", "auto"}}, GenerationProfile::balanced, {}, std::nullopt},
      {{{"DISABLE_THINKING", "true"}, {"EXTENDED_REASONING", "true"}}, GenerationProfile::balanced,
       {false, std::nullopt, std::nullopt}, std::nullopt},
      {{{"EXTENDED_REASONING", "True"}}, GenerationProfile::balanced, {true, E::high, std::nullopt}, std::nullopt},
      {{{"EXTENDED_REASONING", " true"}}, GenerationProfile::balanced, {}, std::nullopt},
      {{{"EXTENDED_REASONING", "true"}, {"LLM_REASONING_EFFORT", "low"}}, GenerationProfile::balanced,
       {std::nullopt, E::low, std::nullopt}, std::nullopt},
      {{{"DISABLE_THINKING", "true"}, {"LLM_REASONING_BUDGET_TOKENS", "  "}}, GenerationProfile::balanced,
       {false, std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    SettingsScope scope;
    scope.apply(c.settings);
    const auto defaults = get_generation_defaults();
    // Names the row in failure messages, since all rows share the same checks.
    std::string what;
    for (const auto& [k, v] : c.settings) what += k + "=" + v.value_or("<unset>") + " ";
    EXPECT_EQ(defaults.profile, c.profile) << what;
    EXPECT_EQ(defaults.reasoning, c.reasoning) << what;
    EXPECT_EQ(defaults.max_output_tokens, c.max_output_tokens) << what;
  }
}

// Rows with two or more bad settings pin the order: profile, budget as a number, mode, effort,
// budget sign, output limit. The budget is therefore looked at twice: "x" is reported before a bad
// mode, but "-5" only after a bad effort. Messages quote a bad integer untouched, blanks included,
// and a bad mode or effort trimmed and lowercased. A number too large for the type is reported as
// an invalid integer.
TEST(GenerationDefaults, ErrorsInTheirOrder) {
  const std::vector<std::pair<Settings, std::string>> cases = {
      {{{"LLM_GENERATION_PROFILE", "Deep"}}, "Invalid LLM_GENERATION_PROFILE: Deep"},
      {{{"LLM_GENERATION_PROFILE", "ultra"}, {"LLM_REASONING_BUDGET_TOKENS", "abc"}}, "Invalid LLM_GENERATION_PROFILE: ultra"},
      {{{"LLM_REASONING_BUDGET_TOKENS", "abc"}}, "Invalid integer value: abc"},
      {{{"LLM_REASONING_BUDGET_TOKENS", " 1.5 "}}, "Invalid integer value:  1.5 "},
      // A bad budget is reported before a bad mode or effort.
      {{{"LLM_REASONING_BUDGET_TOKENS", "x"}, {"LLM_REASONING_MODE", "sometimes"}, {"LLM_REASONING_EFFORT", "ultra"}},
       "Invalid integer value: x"},
      {{{"LLM_REASONING_MODE", " Sometimes "}, {"LLM_REASONING_EFFORT", "ultra"}}, "Invalid LLM_REASONING_MODE: sometimes"},
      {{{"LLM_REASONING_EFFORT", "Ultra"}, {"LLM_REASONING_BUDGET_TOKENS", "-5"}}, "Invalid LLM_REASONING_EFFORT: ultra"},
      {{{"LLM_REASONING_BUDGET_TOKENS", "-5"}, {"LLM_MAX_OUTPUT_TOKENS", "0"}}, "LLM_REASONING_BUDGET_TOKENS cannot be negative"},
      {{{"LLM_MAX_OUTPUT_TOKENS", "0"}}, "LLM_MAX_OUTPUT_TOKENS must be greater than zero"},
      {{{"LLM_MAX_OUTPUT_TOKENS", "-3"}}, "LLM_MAX_OUTPUT_TOKENS must be greater than zero"},
      {{{"LLM_MAX_OUTPUT_TOKENS", "ten"}}, "Invalid integer value: ten"},
      {{{"LLM_MAX_OUTPUT_TOKENS", "99999999999999999999"}}, "Invalid integer value: 99999999999999999999"},
  };
  for (const auto& [settings, detail] : cases) {
    SettingsScope scope;
    scope.apply(settings);
    // Captures the thrown HTTP error so that its status and text can both be checked.
    auto error = http_error_of([] { (void)get_generation_defaults(); });
    // Stops the test when nothing was thrown, because the lines below dereference the error.
    ASSERT_TRUE(error) << detail;
    EXPECT_EQ(error->status, 400);
    EXPECT_EQ(error->detail, detail);
  }
}

TEST(GenerationDefaults, ExplicitReasoningAndDisableThinkingReadingRules) {
  SettingsScope scope;
  EXPECT_FALSE(has_explicit_reasoning_settings());
  EXPECT_FALSE(disable_thinking());
  // Blanks and tabs count as not set, so three present but blank settings are still not explicit.
  scope.apply({{"LLM_REASONING_MODE", " "}, {"LLM_REASONING_EFFORT", ""}, {"LLM_REASONING_BUDGET_TOKENS", "\t"}});
  EXPECT_FALSE(has_explicit_reasoning_settings());
  for (const char* name : {"LLM_REASONING_MODE", "LLM_REASONING_EFFORT", "LLM_REASONING_BUDGET_TOKENS"}) {
    // The inner scope ends with each round, so every name is tested with the other two blank. The
    // value "x" is valid for none of them: the predicate asks only whether something is there.
    SettingsScope inner;
    inner.apply({{name, "x"}});
    EXPECT_TRUE(has_explicit_reasoning_settings()) << name;
  }
  // Only the word "true" in any case switches thinking off. A leading blank or a "1" does not.
  const std::pair<const char*, bool> readings[] = {{"true", true}, {"TrUe", true}, {" true", false}, {"1", false}, {"", false}};
  for (const auto& [text, on] : readings) {
    // Applying again to the same scope replaces the value from the previous round.
    scope.apply({{"DISABLE_THINKING", text}});
    EXPECT_EQ(disable_thinking(), on) << text;
  }
}

}  // namespace
}  // namespace qv::ai::config
