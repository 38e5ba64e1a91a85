#include "ai/calls/llm_client_factory.hpp"

#include "ai/config/provider_config.hpp"
#include "llm/openai_chat/openai_chat_client.hpp"
#include "web/http_error.hpp"

namespace qv::ai::calls {
namespace {

using llm::openai_chat::OpenAiChatClient;
using llm::openai_chat::OpenAiChatConfig;

std::unique_ptr<llm::LlmClient> chat_client(std::string base_url, std::optional<std::string> api_key,
                                            const llm::GenerationDefaults& generation) {
  OpenAiChatConfig chat;
  chat.base_url = std::move(base_url);
  chat.api_key = std::move(api_key);
  chat.generation = generation;
  return std::make_unique<OpenAiChatClient>(std::move(chat));
}

[[noreturn]] void no_adapter(const char* kind) {
  throw web::HttpError(501, std::string("The model client has no adapter for the ") + kind + " provider yet.");
}

}  // namespace

std::unique_ptr<llm::LlmClient> make_llm_client(const config::LlmConfig& config) {
  const auto& generation = config.generation;
  return std::visit(
      [&](const auto& provider) -> std::unique_ptr<llm::LlmClient> {
        using P = std::decay_t<decltype(provider)>;
        if constexpr (std::is_same_v<P, config::OpenAiCompatibleConfig>) {
          return chat_client(provider.base_url, provider.api_key, generation);
        } else if constexpr (std::is_same_v<P, config::LiteLlmConfig>) {
          return chat_client(provider.base_url, provider.api_key, generation);
        } else if constexpr (std::is_same_v<P, config::OpenAiConfig>) {
          if (provider.api_style != config::OpenAiApiStyle::chat_completions) no_adapter("OpenAI Responses");
          return chat_client(llm::openai_chat::default_openai_base_url(), provider.api_key, generation);
        } else if constexpr (std::is_same_v<P, config::LmStudioConfig>) {
          if (!provider.base_url) no_adapter("LM Studio (without a base URL)");
          return chat_client(*provider.base_url, provider.api_key, generation);
        } else if constexpr (std::is_same_v<P, config::DeepSeekConfig>) {
          if (!provider.base_url) no_adapter("DeepSeek (without a base URL)");
          return chat_client(*provider.base_url, provider.api_key, generation);
        } else if constexpr (std::is_same_v<P, config::HostedServiceConfig>) {
          if (!provider.base_url) no_adapter("hosted (without a base URL)");
          return chat_client(*provider.base_url, provider.api_key, generation);
        } else if constexpr (std::is_same_v<P, config::GoogleConfig>) {
          no_adapter("Google");
        } else if constexpr (std::is_same_v<P, config::VertexConfig>) {
          no_adapter("Vertex");
        } else if constexpr (std::is_same_v<P, config::AzureConfig>) {
          no_adapter("Azure");
        } else if constexpr (std::is_same_v<P, config::BedrockConfig>) {
          no_adapter("Bedrock");
        } else if constexpr (std::is_same_v<P, config::AnthropicConfig>) {
          no_adapter("Anthropic");
        } else {
          no_adapter("ChatGPT");
        }
      },
      config.provider);
}

std::unique_ptr<llm::LlmClient> make_configured_llm_client() { return make_llm_client(config::get_llm_config()); }

}  // namespace qv::ai::calls
