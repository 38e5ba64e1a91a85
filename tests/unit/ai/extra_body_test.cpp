/*
 * Checks how provider settings become the extra JSON sent with a model request, and how a custom
 * base address is brought to the form an OpenAI-compatible client expects. Both are table tests:
 * settings or an address go in, and the exact resulting text is compared. The settings cases each
 * run in their own scope, so none depends on what the one before it set.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/config/base_url.hpp"
#include "ai/config/provider_config.hpp"
#include "llm_settings_scope.hpp"

namespace qv::ai::config {
namespace {

using namespace qv::llm;  // the model client's vocabulary

using Settings = std::map<std::string, std::optional<std::string>>;
using test::SettingsScope;

// One row: the settings to apply, whether the request uses tools or a response format, and the
// expected body. The body is compared as text, so key order matters too.
struct ExtraBodyCase {
  Settings settings;
  bool uses_tool_choice;
  std::optional<std::string> body;  // compact JSON text; none: no extra body
};

TEST(ExtraBody, ProviderSwitches) {
  // Values are read by different rules. " deny " is trimmed and accepted, but "Deny" is ignored
  // because case counts. A present OPENROUTER_ZDR that is not "true" sends an explicit false,
  // while an absent one sends nothing. An explicit reasoning setting, even "auto", overrules
  // DISABLE_THINKING.
  const std::vector<ExtraBodyCase> cases = {
      {{{"LLM", "openai"}, {"DISABLE_THINKING", "true"}}, true, std::nullopt},
      // DeepSeek: thinking off for the legacy switch or whenever tools / a response format are used.
      {{{"LLM", "deepseek"}}, false, std::nullopt},
      {{{"LLM", "deepseek"}}, true, R"({"thinking":{"type":"disabled"}})"},
      {{{"LLM", "deepseek"}, {"DISABLE_THINKING", "TRUE"}}, false, R"({"thinking":{"type":"disabled"}})"},
      {{{"LLM", "deepseek"}, {"DISABLE_THINKING", "true"}, {"LLM_REASONING_EFFORT", "low"}}, false, std::nullopt},
      // Custom: only the legacy switch, never the tool flag.
      {{{"LLM", "custom"}}, true, std::nullopt},
      {{{"LLM", "custom"}, {"DISABLE_THINKING", "true"}}, false, R"({"enable_thinking":false})"},
      {{{"LLM", "custom"}, {"DISABLE_THINKING", "true"}, {"LLM_REASONING_MODE", "auto"}}, false, std::nullopt},
      {{{"LLM", "custom"}, {"DISABLE_THINKING", "yes"}}, false, std::nullopt},
      // OpenRouter routing preferences, in their fixed key order.
      {{{"LLM", "openrouter"}}, false, std::nullopt},
      {{{"LLM", "openrouter"}, {"OPENROUTER_PROVIDER_ORDER", " a, ,b "}}, false, R"({"provider":{"order":["a","b"]}})"},
      {{{"LLM", "openrouter"}, {"OPENROUTER_PROVIDER_ORDER", " , ,"}}, false, std::nullopt},
      {{{"LLM", "openrouter"}, {"OPENROUTER_DATA_COLLECTION", "Deny"}}, false, std::nullopt},
      {{{"LLM", "openrouter"}, {"OPENROUTER_DATA_COLLECTION", " deny "}}, false, R"({"provider":{"data_collection":"deny"}})"},
      {{{"LLM", "openrouter"}, {"OPENROUTER_ZDR", "yes"}}, false, R"({"provider":{"zdr":false}})"},
      {{{"LLM", "openrouter"}, {"OPENROUTER_ZDR", ""}}, false, R"({"provider":{"zdr":false}})"},
      {{{"LLM", "openrouter"},
        {"OPENROUTER_ZDR", "TRUE"},
        {"OPENROUTER_DATA_COLLECTION", "allow"},
        {"OPENROUTER_REQUIRE_PARAMETERS", "true"},
        {"OPENROUTER_ALLOW_FALLBACKS", "false"},
        {"OPENROUTER_PROVIDER_ORDER", "anthropic,openai"}},
       true,
       R"({"provider":{"order":["anthropic","openai"],"allow_fallbacks":false,"require_parameters":true,"data_collection":"allow","zdr":true}})"},
  };
  for (const auto& c : cases) {
    SettingsScope scope;
    scope.apply(c.settings);
    const auto body = get_extra_body(c.uses_tool_choice);
    // All rows fail on the same source line, so the message carries the row's settings to tell
    // them apart.
    std::string what;
    for (const auto& [k, v] : c.settings) what += k + "=" + v.value_or("<unset>") + " ";
    if (c.body) {
      // ASSERT, because the next line dereferences the result.
      ASSERT_TRUE(body) << what;
      EXPECT_EQ(body->dump(), *c.body) << what;
    } else {
      EXPECT_FALSE(body) << what << (body ? body->dump() : "");
    }
  }
}

// An unknown provider must raise an error here instead of passing quietly as "no extra body".
TEST(ExtraBody, InvalidProviderFailsLikeTheConfiguration) {
  SettingsScope scope;
  scope.apply({{"LLM", "quorvalen"}});
  EXPECT_THROW((void)get_extra_body(), web::HttpError);
}

// Blanks and trailing slashes go first, then "/v1" is added unless the address already carries a
// version the rule knows. The query is not set apart: "?next=/v1" counts as already ending in
// "/v1", whereas "?next=/v1x" gets "/v1" appended to the query itself. "/v2" is not recognised and
// becomes "/v2/v1".
TEST(BaseUrl, OpenAiCompatibleNormalising) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   ", ""},
      {"///", ""},
      {"http://proxy:4000", "http://proxy:4000/v1"},
      {" http://proxy:4000/ ", "http://proxy:4000/v1"},
      {"http://proxy:4000//", "http://proxy:4000/v1"},
      {"http://proxy:4000/v1", "http://proxy:4000/v1"},
      {"http://proxy:4000/v1/", "http://proxy:4000/v1"},
      {"http://proxy/v1beta/openai", "http://proxy/v1beta/openai"},
      {"http://proxy/api/v1/models?x=1", "http://proxy/api/v1/models?x=1"},
      {"http://proxy/api?next=/v1", "http://proxy/api?next=/v1"},
      {"http://proxy/api?next=/v1x", "http://proxy/api?next=/v1x/v1"},
      {"http://proxy/api/v2", "http://proxy/api/v2/v1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_openai_compatible_base_url(in), out) << in;
}

}  // namespace
}  // namespace qv::ai::config
