/*
 * Builds the model client for a provider configuration by visiting its variant of provider types.
 * Each branch settles the address and credentials, and the helpers add the shared generation
 * settings and construct the adapter. Several providers share the chat client or the Responses
 * client and differ only in the configuration they pass. Each call makes a new client that the
 * caller owns, and credentials refused while a Bedrock or Vertex project client is being built
 * come out as HTTP 400.
 */
#include "ai/calls/llm_client_factory.hpp"

#include "ai/calls/vertex_credentials.hpp"
#include "ai/config/provider_config.hpp"
#include "core/net/http_client.hpp"
#include "llm/anthropic/anthropic_client.hpp"
#include "llm/bedrock/bedrock_client.hpp"
#include "llm/codex/chatgpt_backend.hpp"
#include "llm/gemini/gemini_client.hpp"
#include "llm/llm_error.hpp"
#include "llm/openai_chat/openai_chat_client.hpp"
#include "llm/openai_responses/openai_responses_client.hpp"
#include "web/http_error.hpp"

namespace qv::ai::calls {
namespace {

using llm::openai_chat::OpenAiChatClient;
using llm::openai_chat::OpenAiChatConfig;
namespace net = core::net;

// The key is optional and passed on as it is, so a server that needs none can be used without one.
// provider_key tells apart the services that share this client.
std::unique_ptr<llm::LlmClient> chat_client(std::string base_url, std::optional<std::string> api_key, std::string provider_key,
                                            const llm::GenerationDefaults& generation) {
  OpenAiChatConfig chat;
  chat.base_url = std::move(base_url);
  chat.api_key = std::move(api_key);
  chat.provider_key = std::move(provider_key);
  chat.generation = generation;
  return std::make_unique<OpenAiChatClient>(std::move(chat));
}

// The address a hosted OpenAI-compatible service answers at when no base URL is configured;
// each is replaceable through its <SERVICE>_API_BASE_URL setting (core/net/hosted_api_settings.hpp).
std::string hosted_default_base_url(config::HostedService service) {
  // There is no default case, so a compiler can warn when a new service is not handled; the empty
  // result after the switch is reached only by a value outside the enumerators.
  switch (service) {
    case config::HostedService::openrouter: return net::service_base_url(net::OPENROUTER_API, "https://openrouter.ai/api/v1");
    case config::HostedService::fireworks: return net::service_base_url(net::FIREWORKS_API, "https://api.fireworks.ai/inference/v1");
    case config::HostedService::together: return net::service_base_url(net::TOGETHER_API, "https://api.together.xyz/v1");
    case config::HostedService::cerebras: return net::service_base_url(net::CEREBRAS_API, "https://api.cerebras.ai/v1");
  }
  return {};
}

// The keys are not simply the enumerator names: together gives "togetherai". A new service needs a
// case here as well as in hosted_default_base_url, or it would go by the "openai" key.
const char* hosted_provider_key(config::HostedService service) {
  switch (service) {
    case config::HostedService::openrouter: return "openrouter";
    case config::HostedService::fireworks: return "fireworks";
    case config::HostedService::together: return "togetherai";
    case config::HostedService::cerebras: return "cerebras";
  }
  return "openai";
}

// LM Studio's local server listens on port 1234 unless told otherwise.
constexpr const char* LMSTUDIO_DEFAULT_BASE_URL = "http://127.0.0.1:1234/v1";

// Both ways into Vertex and the Google API end here. The settings are assigned after the
// configuration was made, so they replace whatever generation values it came with.
std::unique_ptr<llm::LlmClient> gemini_client(llm::gemini::GeminiConfig gemini, const llm::GenerationDefaults& generation) {
  gemini.generation = generation;
  return std::make_unique<llm::gemini::GeminiClient>(std::move(gemini));
}

// The counterpart for OpenAI, Azure and the ChatGPT backend, whose configurations differ in
// address and credentials but get their generation settings in this one place.
std::unique_ptr<llm::LlmClient> responses_client(llm::openai_responses::OpenAiResponsesConfig responses,
                                                 const llm::GenerationDefaults& generation) {
  responses.generation = generation;
  return std::make_unique<llm::openai_responses::OpenAiResponsesClient>(std::move(responses));
}

// A credential the client cannot use (a profile without keys, a region that is no name) is a
// configuration fault, answered like the other missing settings.
std::unique_ptr<llm::LlmClient> bedrock_client(const config::BedrockConfig& provider, const llm::GenerationDefaults& generation) {
  llm::bedrock::BedrockConfig bedrock;
  bedrock.region = provider.region;
  bedrock.api_key = provider.api_key;
  bedrock.aws_access_key_id = provider.aws_access_key_id;
  bedrock.aws_secret_access_key = provider.aws_secret_access_key;
  bedrock.aws_session_token = provider.aws_session_token;
  bedrock.profile_name = provider.profile_name;
  bedrock.generation = generation;
  // Only construction is covered: an LlmError thrown by a later call on the client keeps its own
  // status and is not turned into a 400 here.
  try {
    return std::make_unique<llm::bedrock::BedrockClient>(std::move(bedrock));
  } catch (const llm::LlmError& error) {
    throw web::HttpError(400, error.message());
  }
}

}  // namespace

std::unique_ptr<llm::LlmClient> make_llm_client(const config::LlmConfig& config) {
  const auto& generation = config.generation;
  // The lambda is instantiated once for each provider type, and if constexpr discards the branches
  // of the others, so a branch may use fields that only its type has. The explicit return type is
  // needed because visit wants one result type, while the Anthropic branch returns a pointer to
  // its own class.
  return std::visit(
      [&](const auto& provider) -> std::unique_ptr<llm::LlmClient> {
        using P = std::decay_t<decltype(provider)>;
        if constexpr (std::is_same_v<P, config::OpenAiCompatibleConfig>) {
          return chat_client(provider.base_url, provider.api_key, "openai", generation);
        } else if constexpr (std::is_same_v<P, config::LiteLlmConfig>) {
          return chat_client(provider.base_url, provider.api_key, "litellm", generation);
        } else if constexpr (std::is_same_v<P, config::OpenAiConfig>) {
          // The same key serves both styles; a style other than responses goes to the chat client.
          if (provider.api_style == config::OpenAiApiStyle::responses)
            return responses_client(llm::openai_responses::openai_responses_config(provider.api_key), generation);
          return chat_client(llm::openai_chat::default_openai_base_url(), provider.api_key, "openai", generation);
        } else if constexpr (std::is_same_v<P, config::LmStudioConfig>) {
          // The argument of value_or is evaluated even when base_url is set, so the default is
          // looked up either way. A base_url that holds an empty string counts as set and is used.
          return chat_client(provider.base_url.value_or(net::service_base_url(net::LMSTUDIO_API, LMSTUDIO_DEFAULT_BASE_URL)),
                             provider.api_key, "lmstudio", generation);
        } else if constexpr (std::is_same_v<P, config::DeepSeekConfig>) {
          return chat_client(provider.base_url.value_or(net::service_base_url(net::DEEPSEEK_API, "https://api.deepseek.com")),
                             provider.api_key, "deepseek", generation);
        } else if constexpr (std::is_same_v<P, config::HostedServiceConfig>) {
          // Address and provider key are both derived from the service, so the two switches above
          // have to agree on the services they know.
          return chat_client(provider.base_url.value_or(hosted_default_base_url(provider.service)), provider.api_key,
                             hosted_provider_key(provider.service), generation);
        } else if constexpr (std::is_same_v<P, config::GoogleConfig>) {
          return gemini_client(llm::gemini::google_config(provider.api_key), generation);
        } else if constexpr (std::is_same_v<P, config::VertexConfig>) {
          // An API key takes precedence over a project. Without a key, project must hold a value,
          // because it is dereferenced below without a test.
          if (provider.api_key) return gemini_client(llm::gemini::vertex_key_config(*provider.api_key, provider.base_url), generation);
          // The try spans the token source and the project configuration as well as the client,
          // since all are evaluated in this one statement; an LlmError from any of them becomes a
          // 400, as for Bedrock.
          try {
            return gemini_client(llm::gemini::vertex_project_config(*provider.project, provider.location, provider.base_url,
                                                                    vertex_access_token_source()),
                                 generation);
          } catch (const llm::LlmError& error) {
            throw web::HttpError(400, error.message());
          }
        } else if constexpr (std::is_same_v<P, config::AzureConfig>) {
          // Endpoint, base URL and deployment are handed over together, and choosing between them
          // is left to azure_responses_config.
          return responses_client(llm::openai_responses::azure_responses_config(provider.api_key, provider.api_version, provider.endpoint,
                                                                                provider.base_url, provider.deployment),
                                  generation);
        } else if constexpr (std::is_same_v<P, config::AnthropicConfig>) {
          // Only the key and the generation settings are filled in; the other fields keep the
          // defaults of AnthropicConfig.
          llm::anthropic::AnthropicConfig anthropic;
          anthropic.api_key = provider.api_key;
          anthropic.generation = generation;
          return std::make_unique<llm::anthropic::AnthropicClient>(std::move(anthropic));
        } else if constexpr (std::is_same_v<P, config::BedrockConfig>) {
          return bedrock_client(provider, generation);
        } else {
          // Takes the remaining type, the one with an access token and account id. A provider type
          // added to the variant without these fields fails to compile here until it gets a branch
          // of its own.
          return responses_client(llm::codex::chatgpt_backend_config(provider.access_token, provider.account_id), generation);
        }
      },
      config.provider);
}

// Nothing is cached here: the configuration is asked for at each call, and a client made earlier
// is not updated.
std::unique_ptr<llm::LlmClient> make_configured_llm_client() { return make_llm_client(config::get_llm_config()); }

}  // namespace qv::ai::calls
