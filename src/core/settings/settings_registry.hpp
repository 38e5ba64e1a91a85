#pragma once
// The named settings of the server: one getter per variable, a setter for each variable that the
// user configuration may change, the computed getters with their reading rules, and the three
// provider vocabularies.
//
// Every variable is declared once in the lists below. For an entry X(NAME, name) the list declares
//   std::optional<std::string> get_<name>_env();      // raw text, unset -> nullopt
// and, for the user-configuration list only,
//   void set_<name>_env(std::string value);
// e.g. get_openai_model_env() / set_openai_model_env(). The one naming exception is `LLM`, whose
// functions are get_llm_provider_env() / set_llm_provider_env().
// Getters return the text as stored: trimming and defaults are the reader's business.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::core::settings {

// Set by whoever launches the process; read-only inside the server.
#define QV_DEPLOYMENT_SETTINGS(X)                          \
  X(APP_DATA_DIRECTORY, app_data_directory)                \
  X(TEMP_DIRECTORY, temp_directory)                        \
  X(USER_CONFIG_PATH, user_config_path)                    \
  X(DATABASE_URL, database_url)                            \
  X(CAN_CHANGE_KEYS, can_change_keys)                      \
  X(DISABLE_AUTH, disable_auth)                            \
  X(SENTRY_DSN, sentry_dsn)                                \
  X(SENTRY_TRACES_SAMPLE_RATE, sentry_traces_sample_rate)  \
  X(SENTRY_SEND_DEFAULT_PII, sentry_send_default_pii)

// The keys of the user configuration, in the order of its record. Each has a getter and a setter.
#define QV_USER_CONFIG_SETTINGS(X)                                      \
  X(LLM, llm_provider)                                                  \
  X(OPENAI_API_KEY, openai_api_key)                                     \
  X(OPENAI_MODEL, openai_model)                                         \
  X(GOOGLE_API_KEY, google_api_key)                                     \
  X(GOOGLE_MODEL, google_model)                                         \
  X(VERTEX_API_KEY, vertex_api_key)                                     \
  X(VERTEX_MODEL, vertex_model)                                         \
  X(VERTEX_PROJECT, vertex_project)                                     \
  X(VERTEX_LOCATION, vertex_location)                                   \
  X(VERTEX_BASE_URL, vertex_base_url)                                   \
  X(AZURE_OPENAI_API_KEY, azure_openai_api_key)                         \
  X(AZURE_OPENAI_MODEL, azure_openai_model)                             \
  X(AZURE_OPENAI_ENDPOINT, azure_openai_endpoint)                       \
  X(AZURE_OPENAI_BASE_URL, azure_openai_base_url)                       \
  X(AZURE_OPENAI_API_VERSION, azure_openai_api_version)                 \
  X(AZURE_OPENAI_DEPLOYMENT, azure_openai_deployment)                   \
  X(BEDROCK_REGION, bedrock_region)                                     \
  X(BEDROCK_API_KEY, bedrock_api_key)                                   \
  X(BEDROCK_AWS_ACCESS_KEY_ID, bedrock_aws_access_key_id)               \
  X(BEDROCK_AWS_SECRET_ACCESS_KEY, bedrock_aws_secret_access_key)       \
  X(BEDROCK_AWS_SESSION_TOKEN, bedrock_aws_session_token)               \
  X(BEDROCK_PROFILE_NAME, bedrock_profile_name)                         \
  X(BEDROCK_MODEL, bedrock_model)                                       \
  X(OPENROUTER_API_KEY, openrouter_api_key)                             \
  X(OPENROUTER_MODEL, openrouter_model)                                 \
  X(OPENROUTER_BASE_URL, openrouter_base_url)                           \
  X(OPENROUTER_PROVIDER_ORDER, openrouter_provider_order)               \
  X(OPENROUTER_ALLOW_FALLBACKS, openrouter_allow_fallbacks)             \
  X(OPENROUTER_REQUIRE_PARAMETERS, openrouter_require_parameters)       \
  X(OPENROUTER_DATA_COLLECTION, openrouter_data_collection)             \
  X(OPENROUTER_ZDR, openrouter_zdr)                                     \
  X(FIREWORKS_API_KEY, fireworks_api_key)                               \
  X(FIREWORKS_MODEL, fireworks_model)                                   \
  X(FIREWORKS_BASE_URL, fireworks_base_url)                             \
  X(TOGETHER_API_KEY, together_api_key)                                 \
  X(TOGETHER_MODEL, together_model)                                     \
  X(TOGETHER_BASE_URL, together_base_url)                               \
  X(CEREBRAS_API_KEY, cerebras_api_key)                                 \
  X(CEREBRAS_MODEL, cerebras_model)                                     \
  X(CEREBRAS_BASE_URL, cerebras_base_url)                               \
  X(LITELLM_BASE_URL, litellm_base_url)                                 \
  X(LITELLM_API_KEY, litellm_api_key)                                   \
  X(LITELLM_MODEL, litellm_model)                                       \
  X(LMSTUDIO_BASE_URL, lmstudio_base_url)                               \
  X(LMSTUDIO_API_KEY, lmstudio_api_key)                                 \
  X(LMSTUDIO_MODEL, lmstudio_model)                                     \
  X(ANTHROPIC_API_KEY, anthropic_api_key)                               \
  X(ANTHROPIC_MODEL, anthropic_model)                                   \
  X(OLLAMA_URL, ollama_url)                                             \
  X(OLLAMA_MODEL, ollama_model)                                         \
  X(CUSTOM_LLM_URL, custom_llm_url)                                     \
  X(CUSTOM_LLM_API_KEY, custom_llm_api_key)                             \
  X(CUSTOM_MODEL, custom_model)                                         \
  X(DEEPSEEK_BASE_URL, deepseek_base_url)                               \
  X(DEEPSEEK_API_KEY, deepseek_api_key)                                 \
  X(DEEPSEEK_MODEL, deepseek_model)                                     \
  X(DISABLE_IMAGE_GENERATION, disable_image_generation)                 \
  X(IMAGE_PROVIDER, image_provider)                                     \
  X(PEXELS_API_KEY, pexels_api_key)                                     \
  X(PIXABAY_API_KEY, pixabay_api_key)                                   \
  X(COMFYUI_URL, comfyui_url)                                           \
  X(COMFYUI_WORKFLOW, comfyui_workflow)                                 \
  X(OPEN_WEBUI_IMAGE_URL, open_webui_image_url)                         \
  X(OPEN_WEBUI_IMAGE_API_KEY, open_webui_image_api_key)                 \
  X(OPENAI_COMPAT_IMAGE_BASE_URL, openai_compat_image_base_url)         \
  X(OPENAI_COMPAT_IMAGE_API_KEY, openai_compat_image_api_key)           \
  X(OPENAI_COMPAT_IMAGE_MODEL, openai_compat_image_model)               \
  X(DALL_E_3_QUALITY, dall_e_3_quality)                                 \
  X(GPT_IMAGE_1_5_QUALITY, gpt_image_1_5_quality)                       \
  X(DISABLE_THINKING, disable_thinking)                                 \
  X(EXTENDED_REASONING, extended_reasoning)                             \
  X(LLM_GENERATION_PROFILE, llm_generation_profile)                     \
  X(LLM_MAX_OUTPUT_TOKENS, llm_max_output_tokens)                       \
  X(LLM_REASONING_MODE, llm_reasoning_mode)                             \
  X(LLM_REASONING_EFFORT, llm_reasoning_effort)                         \
  X(LLM_REASONING_BUDGET_TOKENS, llm_reasoning_budget_tokens)           \
  X(WEB_GROUNDING, web_grounding)                                       \
  X(WEB_SEARCH_PROVIDER, web_search_provider)                           \
  X(WEB_SEARCH_MAX_RESULTS, web_search_max_results)                     \
  X(SEARXNG_BASE_URL, searxng_base_url)                                 \
  X(TAVILY_API_KEY, tavily_api_key)                                     \
  X(EXA_API_KEY, exa_api_key)                                           \
  X(BRAVE_SEARCH_API_KEY, brave_search_api_key)                         \
  X(SERPER_API_KEY, serper_api_key)                                     \
  X(CODEX_MODEL, codex_model)                                           \
  X(CODEX_ACCESS_TOKEN, codex_access_token)                             \
  X(CODEX_REFRESH_TOKEN, codex_refresh_token)                           \
  X(CODEX_TOKEN_EXPIRES, codex_token_expires)                           \
  X(CODEX_ACCOUNT_ID, codex_account_id)                                 \
  X(CODEX_USERNAME, codex_username)                                     \
  X(CODEX_EMAIL, codex_email)                                           \
  X(CODEX_IS_PRO, codex_is_pro)

#define QV_DECLARE_SETTING_GETTER(NAME, name) std::optional<std::string> get_##name##_env();
#define QV_DECLARE_SETTING_SETTER(NAME, name) void set_##name##_env(std::string value);
QV_DEPLOYMENT_SETTINGS(QV_DECLARE_SETTING_GETTER)
QV_USER_CONFIG_SETTINGS(QV_DECLARE_SETTING_GETTER)
QV_USER_CONFIG_SETTINGS(QV_DECLARE_SETTING_SETTER)
#undef QV_DECLARE_SETTING_GETTER
#undef QV_DECLARE_SETTING_SETTER

// The variable names of the user configuration, in the order of its record.
#define QV_SETTING_NAME(NAME, name) std::string_view(#NAME),
inline constexpr std::array USER_CONFIG_VARIABLES{QV_USER_CONFIG_SETTINGS(QV_SETTING_NAME)};
#undef QV_SETTING_NAME
static_assert(USER_CONFIG_VARIABLES.size() == 92, "the user configuration has 92 keys");

bool is_user_config_variable(std::string_view name);

// ---- reading rules ----

// "1", "on", "yes", "true" after trimming and lowercasing; unset is false.
bool is_truthy(const std::optional<std::string>& value);
// Lowercased but not trimmed, equal to "true"; any other text false; unset none.
std::optional<bool> parse_bool_or_none(const std::optional<std::string>& value);

// ---- computed getters ----

// DISABLE_AUTH by the truthy rule.
bool is_disable_auth_enabled();
// QUORVALEN_PUBLIC_URL trimmed, trailing "/" removed, only when it starts with http:// or https://.
std::optional<std::string> get_quorvalen_public_url();
// NEXT_PUBLIC_FAST_API trimmed, trailing "/" removed; none when that leaves nothing.
std::optional<std::string> get_fastapi_public_base_url();
// QUORVALEN_COMMUNITY_ENABLED: on unless it says "0", "no", "off" or "false".
bool is_community_enabled();
// ENABLE_PARALLEL_IMAGE_GENERATION by the truthy rule, with unset counting as "true".
bool is_parallel_image_generation_enabled();
// MIGRATE_DATABASE_ON_STARTUP raw, "true" when unset.
std::string get_migrate_database_on_startup_env();
// On only for exactly "true" or "True".
bool is_migrate_database_on_startup_enabled();
// CAN_CHANGE_KEYS locks the provider settings only when it is exactly "false".
bool is_can_change_keys_locked();
// The cloud service's API origin (https, no trailing slash) and the public OAuth client id of the
// cloud account link. Built in; QUORVALEN_OAUTH_ISSUER / QUORVALEN_OAUTH_CLIENT_ID replace them
// for installations that run their own cloud endpoint (and for tests against a fake one).
std::string get_quorvalen_oauth_issuer();
std::string get_quorvalen_oauth_client_id();

// ---- provider vocabularies: exact, case-sensitive texts ----

enum class LLMProvider {
  OLLAMA, DEEPSEEK, OPENAI, GOOGLE, VERTEX, AZURE, BEDROCK, OPENROUTER,
  FIREWORKS, TOGETHER, CEREBRAS, ANTHROPIC, LITELLM, LMSTUDIO, CUSTOM, CODEX,
};
enum class ImageProvider {
  PEXELS, PIXABAY, GEMINI_FLASH, NANOBANANA_PRO, DALLE3, GPT_IMAGE_1_5, COMFYUI, OPEN_WEBUI,
  OPENAI_COMPATIBLE,
};
enum class WebSearchProvider { AUTO, NATIVE, SEARXNG, TAVILY, EXA, BRAVE, SERPER };

// All members in declaration order.
inline constexpr std::array ALL_LLM_PROVIDERS{
    LLMProvider::OLLAMA,    LLMProvider::DEEPSEEK, LLMProvider::OPENAI,     LLMProvider::GOOGLE,
    LLMProvider::VERTEX,    LLMProvider::AZURE,    LLMProvider::BEDROCK,    LLMProvider::OPENROUTER,
    LLMProvider::FIREWORKS, LLMProvider::TOGETHER, LLMProvider::CEREBRAS,   LLMProvider::ANTHROPIC,
    LLMProvider::LITELLM,   LLMProvider::LMSTUDIO, LLMProvider::CUSTOM,     LLMProvider::CODEX,
};
inline constexpr std::array ALL_IMAGE_PROVIDERS{
    ImageProvider::PEXELS,        ImageProvider::PIXABAY,   ImageProvider::GEMINI_FLASH,
    ImageProvider::NANOBANANA_PRO, ImageProvider::DALLE3,   ImageProvider::GPT_IMAGE_1_5,
    ImageProvider::COMFYUI,       ImageProvider::OPEN_WEBUI, ImageProvider::OPENAI_COMPATIBLE,
};
inline constexpr std::array ALL_WEB_SEARCH_PROVIDERS{
    WebSearchProvider::AUTO,  WebSearchProvider::NATIVE, WebSearchProvider::SEARXNG,
    WebSearchProvider::TAVILY, WebSearchProvider::EXA,   WebSearchProvider::BRAVE,
    WebSearchProvider::SERPER,
};

std::string_view value(LLMProvider provider);
std::string_view value(ImageProvider provider);
std::string_view value(WebSearchProvider provider);

// Exact comparison with the values; no trimming or case folding.
std::optional<LLMProvider> parse_llm_provider(std::string_view text);
std::optional<ImageProvider> parse_image_provider(std::string_view text);
std::optional<WebSearchProvider> parse_web_search_provider(std::string_view text);

// `LLM` may also name the cloud service, which is not an LLMProvider member.
inline constexpr std::string_view QUORVALEN_CLOUD_PROVIDER = "quorvalen";

}  // namespace qv::core::settings
