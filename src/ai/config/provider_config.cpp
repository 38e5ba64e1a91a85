/*
 * Turns the live settings into what one model call needs: the provider, its client record, the
 * model id and the extra request body. The public functions each start from get_llm_provider,
 * which reads the settings again, so their answers fit together only while the selection stays the
 * same between calls. get_llm_config picks one alternative of the ProviderConfig variant through a
 * switch, and small helpers throw before a record without its required settings can get out.
 * get_model and get_extra_body do not look at credentials, so they can succeed where
 * get_llm_config fails.
 */
#include "ai/config/provider_config.hpp"

#include <nlohmann/json.hpp>

#include "ai/config/base_url.hpp"
#include "ai/config/codex_access_token.hpp"
#include "ai/config/codex_models.hpp"
#include "ai/config/generation_defaults.hpp"
#include "ai/config/setting_text.hpp"
#include "web/http_error.hpp"

namespace qv::ai::config {

namespace settings = core::settings;
using settings::LLMProvider;

namespace {

// Being noreturn, it lets callers dereference an optional right after the check, with no further
// branch.
[[noreturn]] void missing(const char* detail) { throw web::HttpError(400, detail); }

// Only the empty text counts as missing. The value comes back untrimmed, so " key " keeps its
// spaces.
std::string required(const std::optional<std::string>& value, const char* detail) {
  auto v = non_empty(value);
  if (!v) missing(detail);
  return *v;
}

// Stricter than required: " key " comes back as "key", and a value of blanks only is reported as
// missing.
std::string required_trimmed(const std::optional<std::string>& value, const char* detail) {
  auto v = trimmed_non_empty(value);
  if (!v) missing(detail);
  return *v;
}

// The fallback replaces an unset or empty setting; any other text is used as the model id
// unchanged and unchecked.
std::string model_or(const std::optional<std::string>& value, std::string fallback) {
  return non_empty(value).value_or(std::move(fallback));
}

// The key form and the project form exclude each other. Empty settings count as not set, so an
// emptied VERTEX_API_KEY beside a VERTEX_PROJECT is no conflict.
VertexConfig vertex_config() {
  const auto key = non_empty(settings::get_vertex_api_key_env());
  const auto project = non_empty(settings::get_vertex_project_env());
  const auto location = non_empty(settings::get_vertex_location_env());
  const auto base_url = non_empty(settings::get_vertex_base_url_env());
  // A location alone is enough to conflict with a key, even when no project is set.
  if (key && (project || location))
    missing("Vertex configuration is ambiguous. Configure either VERTEX_API_KEY or VERTEX_PROJECT/VERTEX_LOCATION, not both.");
  // The values are matched to the fields by position (key, project, location, base URL), so
  // reordering VertexConfig means changing both returns. The base URL goes with either form.
  if (key) return {key, std::nullopt, std::nullopt, base_url};
  // Reached without a key, so a location on its own ends here as incomplete, while a project
  // without a location passes.
  if (!project)
    missing("Vertex configuration is incomplete. Set VERTEX_API_KEY or VERTEX_PROJECT (optionally with VERTEX_LOCATION).");
  return {std::nullopt, project, location, base_url};
}

// The checks run in the order key, version, address, and the first gap found is the one the caller
// hears about.
AzureConfig azure_config() {
  AzureConfig c;
  c.api_key = required(settings::get_azure_openai_api_key_env(), "Azure OpenAI API Key is not set");
  c.api_version = required(settings::get_azure_openai_api_version_env(), "Azure OpenAI API Version is not set");
  c.endpoint = non_empty(settings::get_azure_openai_endpoint_env());
  c.base_url = non_empty(settings::get_azure_openai_base_url_env());
  // One address is enough. When both are set, both are handed on.
  if (!c.endpoint && !c.base_url)
    missing("Azure OpenAI endpoint is not set. Configure AZURE_OPENAI_ENDPOINT or AZURE_OPENAI_BASE_URL.");
  // Optional here, but get_model also uses this setting as the model id when no Azure model is
  // set.
  c.deployment = non_empty(settings::get_azure_openai_deployment_env());
  return c;
}

// Every value is trimmed first, so a setting of blanks only counts as not set in the auth check
// below.
BedrockConfig bedrock_config() {
  BedrockConfig c;
  c.region = trimmed_non_empty(settings::get_bedrock_region_env()).value_or("us-east-1");
  c.api_key = trimmed_non_empty(settings::get_bedrock_api_key_env());
  c.aws_access_key_id = trimmed_non_empty(settings::get_bedrock_aws_access_key_id_env());
  c.aws_secret_access_key = trimmed_non_empty(settings::get_bedrock_aws_secret_access_key_env());
  c.aws_session_token = trimmed_non_empty(settings::get_bedrock_aws_session_token_env());
  c.profile_name = trimmed_non_empty(settings::get_bedrock_profile_name_env());
  // Half a key pair does not count: an access key id without its secret fails unless an API key is
  // set. A session token or profile name alone does not satisfy the check either. Unlike Vertex,
  // having both forms is accepted, and both are passed on.
  if (!c.api_key && !(c.aws_access_key_id && c.aws_secret_access_key))
    missing("Bedrock auth is incomplete. Set BEDROCK_API_KEY, or set BEDROCK_AWS_ACCESS_KEY_ID and BEDROCK_AWS_SECRET_ACCESS_KEY.");
  return c;
}

// The switch has no default label, so compilers that check enum switches can point out a provider
// without a case. A new provider needs a case here and one in get_model.
ProviderConfig provider_config(LLMProvider provider, bool use_openai_responses_api) {
  switch (provider) {
    case LLMProvider::OPENAI:
      return OpenAiConfig{required(settings::get_openai_api_key_env(), "OpenAI API Key is not set"),
                          use_openai_responses_api ? OpenAiApiStyle::responses : OpenAiApiStyle::chat_completions};
    case LLMProvider::DEEPSEEK:
      return DeepSeekConfig{required(settings::get_deepseek_api_key_env(), "DeepSeek API Key is not set"),
                            non_empty(settings::get_deepseek_base_url_env())};
    case LLMProvider::GOOGLE:
      return GoogleConfig{required(settings::get_google_api_key_env(), "Google API Key is not set")};
    case LLMProvider::VERTEX:
      return vertex_config();
    case LLMProvider::AZURE:
      return azure_config();
    case LLMProvider::BEDROCK:
      return bedrock_config();
    case LLMProvider::ANTHROPIC:
      return AnthropicConfig{required(settings::get_anthropic_api_key_env(), "Anthropic API Key is not set")};
    case LLMProvider::OPENROUTER:
      return HostedServiceConfig{HostedService::openrouter,
                                 required(settings::get_openrouter_api_key_env(), "OpenRouter API Key is not set"),
                                 non_empty(settings::get_openrouter_base_url_env())};
    case LLMProvider::FIREWORKS:
      // Key and base URL are trimmed here, so a base URL of blanks only means the client's own
      // default. The OpenRouter and Cerebras cases keep blanks as they are.
      return HostedServiceConfig{HostedService::fireworks,
                                 required_trimmed(settings::get_fireworks_api_key_env(), "Fireworks API Key is not set"),
                                 trimmed_non_empty(settings::get_fireworks_base_url_env())};
    case LLMProvider::TOGETHER:
      return HostedServiceConfig{HostedService::together,
                                 required_trimmed(settings::get_together_api_key_env(), "Together API Key is not set"),
                                 trimmed_non_empty(settings::get_together_base_url_env())};
    case LLMProvider::CEREBRAS:
      return HostedServiceConfig{HostedService::cerebras,
                                 required(settings::get_cerebras_api_key_env(), "Cerebras API Key is not set"),
                                 non_empty(settings::get_cerebras_base_url_env())};
    case LLMProvider::LITELLM: {
      // An unset URL goes in as empty text, and the check looks at the normalised result, so unset
      // and reduced-to-nothing give the same error.
      const std::string base_url = normalize_openai_compatible_base_url(settings::get_litellm_base_url_env().value_or(""));
      if (base_url.empty()) missing("LiteLLM base URL is not set (LITELLM_BASE_URL).");
      return LiteLlmConfig{base_url, trimmed_non_empty(settings::get_litellm_api_key_env())};
    }
    case LLMProvider::LMSTUDIO:
      // Nothing is required: with neither setting present the record is empty and selecting this
      // provider still succeeds.
      return LmStudioConfig{trimmed_non_empty(settings::get_lmstudio_base_url_env()),
                            trimmed_non_empty(settings::get_lmstudio_api_key_env())};
    case LLMProvider::OLLAMA:
      // An empty OLLAMA_URL would give the relative URL "/v1"; it counts as not set.
      return OpenAiCompatibleConfig{non_empty(settings::get_ollama_url_env()).value_or(std::string(DEFAULT_OLLAMA_URL)) + "/v1",
                                    "ollama"};
    case LLMProvider::CUSTOM:
      // "null" stands in only for an unset key; a key that is set is passed on as it is.
      return OpenAiCompatibleConfig{required(settings::get_custom_llm_url_env(), "Custom LLM URL is not set"),
                                    settings::get_custom_llm_api_key_env().value_or("null")};
    case LLMProvider::CODEX:
      // Braced initialisers are evaluated left to right, so the account id is read as the settings
      // stand after the token call has returned.
      return ChatGptConfig{get_fresh_codex_access_token(), non_empty(settings::get_codex_account_id_env())};
  }
  // Reached only by a provider value without a case above, hence a server error and not a
  // complaint about a setting.
  throw web::HttpError(500, "Unhandled LLM provider");
}

}  // namespace

LLMProvider get_llm_provider() {
  // An unset value and an unknown name end in the same error below.
  const auto value = settings::get_llm_provider_env();
  if (value)
    if (const auto provider = settings::parse_llm_provider(*value)) return *provider;
  throw web::HttpError(500,
                       "Invalid LLM provider. Please select one of: openai, deepseek, google, vertex, azure, bedrock, "
                       "openrouter, fireworks, together, cerebras, anthropic, litellm, lmstudio, ollama, custom, codex");
}

LlmConfig get_llm_config(bool use_openai_responses_api) {
  // The provider part is built first and the generation defaults are read afterwards. With both a
  // missing API key and a bad reasoning setting, the caller therefore hears about the key.
  LlmConfig config{provider_config(get_llm_provider(), use_openai_responses_api), {}};
  config.generation = get_generation_defaults();
  return config;
}

// Ollama and custom servers have no fallback name, so callers must handle an empty result.
std::optional<std::string> get_model() {
  switch (get_llm_provider()) {
    case LLMProvider::OPENAI: return model_or(settings::get_openai_model_env(), "gpt-4.1");
    case LLMProvider::DEEPSEEK: return model_or(settings::get_deepseek_model_env(), "deepseek-chat");
    case LLMProvider::GOOGLE: return model_or(settings::get_google_model_env(), "models/gemini-2.5-flash");
    case LLMProvider::VERTEX: return model_or(settings::get_vertex_model_env(), "gemini-2.5-flash");
    case LLMProvider::AZURE:
      // Three steps: the model setting, then the deployment name, then "gpt-4.1". With no model
      // and a deployment "team-a" the result is "team-a".
      return model_or(settings::get_azure_openai_model_env(), model_or(settings::get_azure_openai_deployment_env(), "gpt-4.1"));
    case LLMProvider::BEDROCK:
      return model_or(settings::get_bedrock_model_env(), "us.anthropic.claude-3-5-haiku-20241022-v1:0");
    case LLMProvider::ANTHROPIC: return model_or(settings::get_anthropic_model_env(), "claude-sonnet-4-20250514");
    case LLMProvider::OPENROUTER: return model_or(settings::get_openrouter_model_env(), "openai/gpt-4o");
    case LLMProvider::FIREWORKS:
      return model_or(settings::get_fireworks_model_env(), "accounts/fireworks/models/llama-v3p1-8b-instruct");
    case LLMProvider::TOGETHER: return model_or(settings::get_together_model_env(), "openai/gpt-oss-20b");
    case LLMProvider::CEREBRAS: return model_or(settings::get_cerebras_model_env(), "llama-3.3-70b");
    case LLMProvider::LITELLM: return model_or(settings::get_litellm_model_env(), "gpt-4.1");
    case LLMProvider::LMSTUDIO: return model_or(settings::get_lmstudio_model_env(), "openai/gpt-oss-20b");
    case LLMProvider::OLLAMA: return non_empty(settings::get_ollama_model_env());
    case LLMProvider::CUSTOM: return non_empty(settings::get_custom_model_env());
    case LLMProvider::CODEX: return codex_model_for(settings::get_codex_model_env());
  }
  return std::nullopt;
}

// Only DeepSeek, custom servers and OpenRouter can add fields; for other providers the body stays
// empty and the result is none.
std::optional<Json> get_extra_body(bool uses_tool_choice) {
  const LLMProvider provider = get_llm_provider();
  // One explicit reasoning setting is enough to silence the legacy switch here.
  const bool legacy_thinking_off = disable_thinking() && !has_explicit_reasoning_settings();
  Json body = Json::object();
  // A call with tools or a response format turns DeepSeek's thinking off even when explicit
  // reasoning settings are present.
  if (provider == LLMProvider::DEEPSEEK && (legacy_thinking_off || uses_tool_choice))
    body["thinking"] = {{"type", "disabled"}};
  // Custom servers get a different field, and tool use has no influence on it.
  if (provider == LLMProvider::CUSTOM && legacy_thinking_off) body["enable_thinking"] = false;
  if (provider == LLMProvider::OPENROUTER) {
    // Gathered separately so that "provider" is attached only when at least one routing setting
    // gave a value.
    Json routing = Json::object();
    if (const auto order_text = settings::get_openrouter_provider_order_env()) {
      Json order = Json::array();
      std::string_view rest = *order_text;
      // Splits at commas and drops blank items: "a, ,b" gives ["a","b"]. Without a further comma,
      // substr takes the whole rest and the loop ends after that item. The view points into
      // order_text, which lives until the end of this if block.
      while (true) {
        const auto comma = rest.find(',');
        const std::string item = trim_blanks(rest.substr(0, comma));
        if (!item.empty()) order.push_back(item);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      // A setting such as " , " yields no items, and then no order is sent at all.
      if (!order.empty()) routing["order"] = std::move(order);
    }
    // The condition tests whether a value was read, not whether it is true, so an explicit false
    // is sent too. The same holds for the other two switches.
    if (const auto v = settings::parse_bool_or_none(settings::get_openrouter_allow_fallbacks_env()))
      routing["allow_fallbacks"] = *v;
    if (const auto v = settings::parse_bool_or_none(settings::get_openrouter_require_parameters_env()))
      routing["require_parameters"] = *v;
    if (const auto v = settings::get_openrouter_data_collection_env()) {
      // Only these two lower-case words are accepted after trimming; anything else leaves the
      // field out without an error.
      const std::string t = trim_blanks(*v);
      if (t == "deny" || t == "allow") routing["data_collection"] = t;
    }
    if (const auto v = settings::parse_bool_or_none(settings::get_openrouter_zdr_env())) routing["zdr"] = *v;
    if (!routing.empty()) body["provider"] = std::move(routing);
  }
  // Callers get none in place of an empty object, so a result that is present has at least one
  // field.
  if (body.empty()) return std::nullopt;
  return body;
}

}  // namespace qv::ai::config
