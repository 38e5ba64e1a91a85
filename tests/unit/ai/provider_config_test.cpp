/*
 * Pins how user settings become a provider configuration and a model name, down to the exact error
 * text for setups that cannot work. Each test clears the user configuration with SettingsScope,
 * applies some settings and calls get_llm_config() or get_model(). Errors are caught by
 * http_error_of, and results are unpacked by as<T>() into the expected struct. apply() touches
 * only the settings it names, so later steps in a test build on the earlier ones, and a value that
 * would get in the way has to be unset with nullopt.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/config/provider_config.hpp"
#include "llm_settings_scope.hpp"

namespace qv::ai::config {
namespace {

using namespace qv::llm;  // the model client's vocabulary

using Settings = std::map<std::string, std::optional<std::string>>;
using test::http_error_of;
using test::SettingsScope;

// Labels a failing table row. Names come out in map order, and "<unset>" keeps a missing value
// apart from an empty one, which prints as "NAME= ".
std::string describe(const Settings& settings) {
  std::string out;
  for (const auto& [k, v] : settings) out += k + "=" + v.value_or("<unset>") + " ";
  return out;
}

// Compared as a whole, so adding, removing or reordering a provider changes this text as well.
const char* const kInvalidProvider =
    "Invalid LLM provider. Please select one of: openai, deepseek, google, vertex, azure, bedrock, openrouter, "
    "fireworks, together, cerebras, anthropic, litellm, lmstudio, ollama, custom, codex";

TEST(ProviderSelection, UnknownOrMiscasedProviderIsA500FromConfigAndModel) {
  // The name has to match exactly: there is no case folding, no trimming and no default provider
  // when the setting is unset or empty.
  for (std::optional<std::string> llm : {std::optional<std::string>(), std::optional<std::string>("OpenAI"),
                                         std::optional<std::string>("quorvalen"), std::optional<std::string>(" openai"),
                                         std::optional<std::string>("")}) {
    SettingsScope scope;
    // With a usable OpenAI key in place, a lookup that accepted "OpenAI" or " openai" would
    // succeed and show up here as a missing error.
    scope.apply({{"LLM", llm}, {"OPENAI_API_KEY", "sk"}});
    // Both entry points have to refuse by themselves, with status 500; a known provider that lacks
    // settings gives 400 instead.
    for (auto* what : {"config", "model"}) {
      auto error = http_error_of([&] {
        if (std::string(what) == "config") (void)get_llm_config();
        else (void)get_model();
      });
      ASSERT_TRUE(error) << llm.value_or("<unset>") << " " << what;
      EXPECT_EQ(error->status, 500);
      EXPECT_EQ(error->detail, kInvalidProvider);
    }
  }
}

// One row of the table below: name only labels a failure, settings go onto a cleared
// configuration, and detail is the full expected sentence.
struct MissingCase {
  std::string name;
  Settings settings;
  std::string detail;
};

TEST(ProviderConfig, MissingRequiredSettingsGiveTheProvidersSentence) {
  // Rows with blank values show where whitespace counts as missing: Fireworks, Together, Bedrock
  // and LiteLLM. For LiteLLM a URL of slashes alone is missing too, as nothing remains once they
  // are stripped. A Vertex key excludes both project and location, and a location alone is not
  // enough. Azure reports the missing key ahead of the missing endpoint. Bedrock does not accept a
  // profile name as authentication, nor an access key id whose secret is blank.
  const std::vector<MissingCase> cases = {
      {"openai", {{"LLM", "openai"}}, "OpenAI API Key is not set"},
      {"openai empty key", {{"LLM", "openai"}, {"OPENAI_API_KEY", ""}}, "OpenAI API Key is not set"},
      {"deepseek", {{"LLM", "deepseek"}, {"DEEPSEEK_BASE_URL", "http://x"}}, "DeepSeek API Key is not set"},
      {"google", {{"LLM", "google"}}, "Google API Key is not set"},
      {"vertex key and location", {{"LLM", "vertex"}, {"VERTEX_API_KEY", "k"}, {"VERTEX_LOCATION", "eu"}},
       "Vertex configuration is ambiguous. Configure either VERTEX_API_KEY or VERTEX_PROJECT/VERTEX_LOCATION, not both."},
      {"vertex key and project", {{"LLM", "vertex"}, {"VERTEX_API_KEY", "k"}, {"VERTEX_PROJECT", "p"}},
       "Vertex configuration is ambiguous. Configure either VERTEX_API_KEY or VERTEX_PROJECT/VERTEX_LOCATION, not both."},
      {"vertex location only", {{"LLM", "vertex"}, {"VERTEX_LOCATION", "eu"}},
       "Vertex configuration is incomplete. Set VERTEX_API_KEY or VERTEX_PROJECT (optionally with VERTEX_LOCATION)."},
      {"vertex nothing", {{"LLM", "vertex"}},
       "Vertex configuration is incomplete. Set VERTEX_API_KEY or VERTEX_PROJECT (optionally with VERTEX_LOCATION)."},
      {"azure nothing", {{"LLM", "azure"}, {"AZURE_OPENAI_API_VERSION", "v"}}, "Azure OpenAI API Key is not set"},
      {"azure no version", {{"LLM", "azure"}, {"AZURE_OPENAI_API_KEY", "k"}, {"AZURE_OPENAI_ENDPOINT", "https://e"}},
       "Azure OpenAI API Version is not set"},
      {"azure no endpoint", {{"LLM", "azure"}, {"AZURE_OPENAI_API_KEY", "k"}, {"AZURE_OPENAI_API_VERSION", "v"}},
       "Azure OpenAI endpoint is not set. Configure AZURE_OPENAI_ENDPOINT or AZURE_OPENAI_BASE_URL."},
      {"bedrock profile only", {{"LLM", "bedrock"}, {"BEDROCK_PROFILE_NAME", "dev"}},
       "Bedrock auth is incomplete. Set BEDROCK_API_KEY, or set BEDROCK_AWS_ACCESS_KEY_ID and BEDROCK_AWS_SECRET_ACCESS_KEY."},
      {"bedrock id without secret", {{"LLM", "bedrock"}, {"BEDROCK_AWS_ACCESS_KEY_ID", "id"}, {"BEDROCK_AWS_SECRET_ACCESS_KEY", "  "}},
       "Bedrock auth is incomplete. Set BEDROCK_API_KEY, or set BEDROCK_AWS_ACCESS_KEY_ID and BEDROCK_AWS_SECRET_ACCESS_KEY."},
      {"bedrock blank key", {{"LLM", "bedrock"}, {"BEDROCK_API_KEY", " \t"}},
       "Bedrock auth is incomplete. Set BEDROCK_API_KEY, or set BEDROCK_AWS_ACCESS_KEY_ID and BEDROCK_AWS_SECRET_ACCESS_KEY."},
      {"anthropic", {{"LLM", "anthropic"}}, "Anthropic API Key is not set"},
      {"openrouter", {{"LLM", "openrouter"}}, "OpenRouter API Key is not set"},
      {"fireworks blank key", {{"LLM", "fireworks"}, {"FIREWORKS_API_KEY", "   "}}, "Fireworks API Key is not set"},
      {"together blank key", {{"LLM", "together"}, {"TOGETHER_API_KEY", " "}}, "Together API Key is not set"},
      {"cerebras", {{"LLM", "cerebras"}}, "Cerebras API Key is not set"},
      {"litellm blank url", {{"LLM", "litellm"}, {"LITELLM_BASE_URL", "  "}, {"LITELLM_API_KEY", "k"}},
       "LiteLLM base URL is not set (LITELLM_BASE_URL)."},
      {"litellm slashes only", {{"LLM", "litellm"}, {"LITELLM_BASE_URL", "//"}}, "LiteLLM base URL is not set (LITELLM_BASE_URL)."},
      {"custom", {{"LLM", "custom"}, {"CUSTOM_LLM_API_KEY", "k"}}, "Custom LLM URL is not set"},
  };
  for (const auto& c : cases) {
    // A fresh scope for each row matters: a VERTEX_API_KEY left from an earlier row would turn
    // "vertex location only" from incomplete into ambiguous.
    SettingsScope scope;
    scope.apply(c.settings);
    auto error = http_error_of([] { (void)get_llm_config(); });
    // ASSERT rather than EXPECT, because error is dereferenced next and is empty when nothing was
    // thrown.
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->status, 400) << c.name;
    EXPECT_EQ(error->detail, c.detail) << c.name;
  }
}

TEST(ProviderConfig, ProviderPartFailsBeforeTheGenerationSettingsAreRead) {
  SettingsScope scope;
  // Two settings are wrong at once, so the reported error shows which part is read first.
  scope.apply({{"LLM", "openai"}, {"LLM_GENERATION_PROFILE", "bad"}});
  auto error = http_error_of([] { (void)get_llm_config(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->detail, "OpenAI API Key is not set");
  // The bad profile is still set; supplying the key only uncovers the second error.
  scope.apply({{"OPENAI_API_KEY", "sk"}});
  error = http_error_of([] { (void)get_llm_config(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->detail, "Invalid LLM_GENERATION_PROFILE: bad");
  // Replaces the bad profile and shows that the token limit, stored as text, comes back as a
  // number.
  scope.apply({{"LLM_GENERATION_PROFILE", "deep"}, {"LLM_MAX_OUTPUT_TOKENS", "900"}});
  const auto config = get_llm_config();
  EXPECT_EQ(config.generation.profile, GenerationProfile::deep);
  EXPECT_EQ(config.generation.max_output_tokens, 900);
}

// Takes the provider alternative T out of the variant. Any other alternative throws, which fails
// the test with a readable message. The result is a copy, so it outlives the temporary LlmConfig
// that callers pass in.
template <class T>
T as(const LlmConfig& config) {
  const T* p = std::get_if<T>(&config.provider);
  if (!p) throw std::runtime_error("unexpected configuration kind");
  return *p;
}

TEST(ProviderConfig, OpenAiApiStyleFollowsTheFlagAndBlankKeysCountWhereNotTrimmed) {
  SettingsScope scope;
  // A single space passes as an OpenAI key and is kept unchanged; only an unset or empty key is
  // refused.
  scope.apply({{"LLM", "openai"}, {"OPENAI_API_KEY", " "}});
  EXPECT_EQ(as<OpenAiConfig>(get_llm_config()).api_key, " ");
  EXPECT_EQ(as<OpenAiConfig>(get_llm_config()).api_style, OpenAiApiStyle::chat_completions);
  // The flag alone switches the API style, with the same settings; left out, it means chat
  // completions.
  EXPECT_EQ(as<OpenAiConfig>(get_llm_config(true)).api_style, OpenAiApiStyle::responses);

  // Cerebras keeps a blank key as it stands, but an empty base URL becomes no value. The flag set
  // to true does not change the kind of configuration returned.
  scope.apply({{"LLM", "cerebras"}, {"CEREBRAS_API_KEY", "  "}, {"CEREBRAS_BASE_URL", ""}});
  const auto cerebras = as<HostedServiceConfig>(get_llm_config(true));
  EXPECT_EQ(cerebras.service, HostedService::cerebras);
  EXPECT_EQ(cerebras.api_key, "  ");
  EXPECT_FALSE(cerebras.base_url);
}

TEST(ProviderConfig, VertexTwoForms) {
  SettingsScope scope;
  // The empty VERTEX_PROJECT counts as not set; otherwise the key next to it would raise the
  // ambiguity error.
  scope.apply({{"LLM", "vertex"}, {"VERTEX_API_KEY", "k"}, {"VERTEX_BASE_URL", "https://v"}, {"VERTEX_PROJECT", ""}});
  const auto key_form = as<VertexConfig>(get_llm_config());
  EXPECT_EQ(key_form.api_key, "k");
  EXPECT_EQ(key_form.base_url, "https://v");
  EXPECT_FALSE(key_form.project);
  EXPECT_FALSE(key_form.location);

  // The key has to be unset here, since apply() would leave it in place and key plus project is
  // refused.
  scope.apply({{"VERTEX_API_KEY", std::nullopt}, {"VERTEX_PROJECT", "proj"}, {"VERTEX_BASE_URL", std::nullopt}});
  const auto project_form = as<VertexConfig>(get_llm_config());
  EXPECT_FALSE(project_form.api_key);
  EXPECT_EQ(project_form.project, "proj");
  EXPECT_FALSE(project_form.location);
  // The project from the previous step still holds, so this adds a location to it; a location
  // alone would be incomplete.
  scope.apply({{"VERTEX_LOCATION", "europe-west4"}});
  EXPECT_EQ(as<VertexConfig>(get_llm_config()).location, "europe-west4");
}

TEST(ProviderConfig, AzurePassesBothEndpointsWhenBothAreSet) {
  SettingsScope scope;
  // The base URL alone meets the endpoint requirement, and the deployment may be absent.
  scope.apply({{"LLM", "azure"}, {"AZURE_OPENAI_API_KEY", "k"}, {"AZURE_OPENAI_API_VERSION", "2025-01-01"},
               {"AZURE_OPENAI_BASE_URL", "https://b"}});
  auto azure = as<AzureConfig>(get_llm_config());
  EXPECT_FALSE(azure.endpoint);
  EXPECT_EQ(azure.base_url, "https://b");
  EXPECT_FALSE(azure.deployment);
  // Adding the endpoint does not push out the base URL set earlier: both are handed on, with no
  // choice made between them here.
  scope.apply({{"AZURE_OPENAI_ENDPOINT", "https://e"}, {"AZURE_OPENAI_DEPLOYMENT", "dep"}});
  azure = as<AzureConfig>(get_llm_config());
  EXPECT_EQ(azure.endpoint, "https://e");
  EXPECT_EQ(azure.base_url, "https://b");
  EXPECT_EQ(azure.deployment, "dep");
  EXPECT_EQ(azure.api_version, "2025-01-01");
}

TEST(ProviderConfig, BedrockTrimsEveryValueAndDefaultsTheRegion) {
  SettingsScope scope;
  // Spaces, tabs and newlines are stripped before a value is judged, so the blank region falls
  // back to us-east-1 and the empty session token becomes no value. A profile name is accepted
  // next to a complete key pair, although it is not enough by itself.
  scope.apply({{"LLM", "bedrock"}, {"BEDROCK_REGION", "  "}, {"BEDROCK_AWS_ACCESS_KEY_ID", " id "},
               {"BEDROCK_AWS_SECRET_ACCESS_KEY", "\tsecret\n"}, {"BEDROCK_AWS_SESSION_TOKEN", ""}, {"BEDROCK_PROFILE_NAME", " p "}});
  auto bedrock = as<BedrockConfig>(get_llm_config());
  EXPECT_EQ(bedrock.region, "us-east-1");
  EXPECT_FALSE(bedrock.api_key);
  EXPECT_EQ(bedrock.aws_access_key_id, "id");
  EXPECT_EQ(bedrock.aws_secret_access_key, "secret");
  EXPECT_FALSE(bedrock.aws_session_token);
  EXPECT_EQ(bedrock.profile_name, "p");
  // Removing the id leaves the secret without its partner. That is no error, because the API key
  // alone is sufficient.
  scope.apply({{"BEDROCK_REGION", " eu-west-1 "}, {"BEDROCK_API_KEY", " key "}, {"BEDROCK_AWS_ACCESS_KEY_ID", std::nullopt}});
  bedrock = as<BedrockConfig>(get_llm_config());
  EXPECT_EQ(bedrock.region, "eu-west-1");
  EXPECT_EQ(bedrock.api_key, "key");
}

TEST(ProviderConfig, OpenAiCompatibleServers) {
  SettingsScope scope;
  // LiteLLM: normalised base URL, trimmed optional key.
  scope.apply({{"LLM", "litellm"}, {"LITELLM_BASE_URL", " http://proxy:4000/ "}, {"LITELLM_API_KEY", "  "}});
  auto litellm = as<LiteLlmConfig>(get_llm_config());
  EXPECT_EQ(litellm.base_url, "http://proxy:4000/v1");
  EXPECT_FALSE(litellm.api_key);
  // A URL that already ends in /v1 does not get a second one, so both spellings lead to the same
  // address.
  scope.apply({{"LITELLM_BASE_URL", "http://proxy:4000/v1"}, {"LITELLM_API_KEY", " k "}});
  litellm = as<LiteLlmConfig>(get_llm_config());
  EXPECT_EQ(litellm.base_url, "http://proxy:4000/v1");
  EXPECT_EQ(litellm.api_key, "k");

  // LM Studio needs nothing.
  scope.apply({{"LLM", "lmstudio"}});
  // The LiteLLM settings from above are still present; they do not leak into another provider's
  // configuration.
  auto lmstudio = as<LmStudioConfig>(get_llm_config());
  EXPECT_FALSE(lmstudio.base_url);
  EXPECT_FALSE(lmstudio.api_key);
  scope.apply({{"LMSTUDIO_BASE_URL", " http://h:1234/v1 "}, {"LMSTUDIO_API_KEY", " lk "}});
  lmstudio = as<LmStudioConfig>(get_llm_config());
  EXPECT_EQ(lmstudio.base_url, "http://h:1234/v1");
  EXPECT_EQ(lmstudio.api_key, "lk");

  // Ollama: the URL exactly as set, then "/v1"; the placeholder key.
  scope.apply({{"LLM", "ollama"}});
  EXPECT_EQ(as<OpenAiCompatibleConfig>(get_llm_config()).base_url, "http://127.0.0.1:11434/v1");
  // No key was set, yet the configuration carries this fixed one.
  EXPECT_EQ(as<OpenAiCompatibleConfig>(get_llm_config()).api_key, "ollama");
  scope.apply({{"OLLAMA_URL", "http://gpu:11434/"}});
  // The double slash is the expected result: this path appends "/v1" without normalising, unlike
  // resolve_ollama_url, which drops a trailing slash.
  EXPECT_EQ(as<OpenAiCompatibleConfig>(get_llm_config()).base_url, "http://gpu:11434//v1");
  // An empty URL counts as unset and gives the default server, not a bare "/v1".
  scope.apply({{"OLLAMA_URL", ""}});
  EXPECT_EQ(as<OpenAiCompatibleConfig>(get_llm_config()).base_url, "http://127.0.0.1:11434/v1");

  // Custom: the URL as set, "null" as the key when none is set.
  scope.apply({{"LLM", "custom"}, {"CUSTOM_LLM_URL", "http://c/v1"}});
  // Nothing is appended for a custom server, so the setting has to include the /v1 path itself.
  EXPECT_EQ(as<OpenAiCompatibleConfig>(get_llm_config()).base_url, "http://c/v1");
  EXPECT_EQ(as<OpenAiCompatibleConfig>(get_llm_config()).api_key, "null");
  scope.apply({{"CUSTOM_LLM_API_KEY", "ck"}});
  EXPECT_EQ(as<OpenAiCompatibleConfig>(get_llm_config()).api_key, "ck");
}

TEST(ProviderConfig, HostedServicesTrimWhereTheyShould) {
  SettingsScope scope;
  // The key is trimmed, and a base URL of spaces becomes no value instead of an address made of
  // blanks.
  scope.apply({{"LLM", "fireworks"}, {"FIREWORKS_API_KEY", " fk "}, {"FIREWORKS_BASE_URL", "  "}});
  auto fireworks = as<HostedServiceConfig>(get_llm_config());
  EXPECT_EQ(fireworks.service, HostedService::fireworks);
  EXPECT_EQ(fireworks.api_key, "fk");
  EXPECT_FALSE(fireworks.base_url);
  scope.apply({{"LLM", "together"}, {"TOGETHER_API_KEY", "tk"}, {"TOGETHER_BASE_URL", " https://t/v1 "}});
  EXPECT_EQ(as<HostedServiceConfig>(get_llm_config()).base_url, "https://t/v1");
  // OpenRouter differs from Fireworks: its key keeps the surrounding spaces, as the check for " ok
  // " shows.
  scope.apply({{"LLM", "openrouter"}, {"OPENROUTER_API_KEY", " ok "}, {"OPENROUTER_BASE_URL", "https://or/api/v1"}});
  auto openrouter = as<HostedServiceConfig>(get_llm_config());
  EXPECT_EQ(openrouter.service, HostedService::openrouter);
  EXPECT_EQ(openrouter.api_key, " ok ");
  EXPECT_EQ(openrouter.base_url, "https://or/api/v1");
  scope.apply({{"LLM", "deepseek"}, {"DEEPSEEK_API_KEY", "dk"}});
  EXPECT_FALSE(as<DeepSeekConfig>(get_llm_config()).base_url);
}

TEST(ModelChoice, SettingElseDefault) {
  // No row sets an API key, so choosing a model does not depend on a complete provider
  // configuration. An empty setting gives the default, and nullopt is expected where a provider
  // has none (Ollama and custom). Azure takes AZURE_OPENAI_MODEL first, then the deployment, then
  // gpt-4.1. Codex accepts certain names only, matched exactly: "gpt-5.5" is kept, while
  // "GPT-5.5", " gpt-5.5" and "gpt-4o" fall back to the default.
  const std::vector<std::tuple<Settings, std::optional<std::string>>> cases = {
      {{{"LLM", "openai"}}, "gpt-4.1"},
      {{{"LLM", "openai"}, {"OPENAI_MODEL", ""}}, "gpt-4.1"},
      {{{"LLM", "openai"}, {"OPENAI_MODEL", "gpt-4o"}}, "gpt-4o"},
      {{{"LLM", "deepseek"}}, "deepseek-chat"},
      {{{"LLM", "google"}}, "models/gemini-2.5-flash"},
      {{{"LLM", "vertex"}}, "gemini-2.5-flash"},
      {{{"LLM", "azure"}}, "gpt-4.1"},
      {{{"LLM", "azure"}, {"AZURE_OPENAI_DEPLOYMENT", "my-dep"}}, "my-dep"},
      {{{"LLM", "azure"}, {"AZURE_OPENAI_DEPLOYMENT", "my-dep"}, {"AZURE_OPENAI_MODEL", "m"}}, "m"},
      {{{"LLM", "bedrock"}}, "us.anthropic.claude-3-5-haiku-20241022-v1:0"},
      {{{"LLM", "anthropic"}}, "claude-sonnet-4-20250514"},
      {{{"LLM", "openrouter"}}, "openai/gpt-4o"},
      {{{"LLM", "fireworks"}}, "accounts/fireworks/models/llama-v3p1-8b-instruct"},
      {{{"LLM", "together"}}, "openai/gpt-oss-20b"},
      {{{"LLM", "cerebras"}}, "llama-3.3-70b"},
      {{{"LLM", "litellm"}}, "gpt-4.1"},
      {{{"LLM", "lmstudio"}}, "openai/gpt-oss-20b"},
      {{{"LLM", "ollama"}}, std::nullopt},
      {{{"LLM", "ollama"}, {"OLLAMA_MODEL", ""}}, std::nullopt},
      {{{"LLM", "ollama"}, {"OLLAMA_MODEL", "llama3.1:8b"}}, "llama3.1:8b"},
      {{{"LLM", "custom"}}, std::nullopt},
      {{{"LLM", "custom"}, {"CUSTOM_MODEL", "c"}}, "c"},
      {{{"LLM", "codex"}}, "gpt-5.6-luna"},
      {{{"LLM", "codex"}, {"CODEX_MODEL", "gpt-4o"}}, "gpt-5.6-luna"},
      {{{"LLM", "codex"}, {"CODEX_MODEL", "GPT-5.5"}}, "gpt-5.6-luna"},
      {{{"LLM", "codex"}, {"CODEX_MODEL", " gpt-5.5"}}, "gpt-5.6-luna"},
      {{{"LLM", "codex"}, {"CODEX_MODEL", "gpt-5.5"}}, "gpt-5.5"},
      {{{"LLM", "codex"}, {"CODEX_MODEL", "gpt-5.3-codex-spark"}}, "gpt-5.3-codex-spark"},
  };
  for (const auto& [settings, model] : cases) {
    SettingsScope scope;
    scope.apply(settings);
    // EXPECT lets the remaining rows run after a mismatch, and the printed settings tell which row
    // failed.
    EXPECT_EQ(get_model(), model) << describe(settings);
  }
}

}  // namespace
}  // namespace qv::ai::config
