#pragma once
// The client configuration of the selected text provider: one record per provider kind, built
// from the live settings at each model call, plus the generation defaults every client carries.
// Optional fields left empty mean "the client's own default".
#include <optional>
#include <string>
#include <variant>

#include "llm/reasoning.hpp"

namespace qv::ai::config {

enum class OpenAiApiStyle { chat_completions, responses };

struct OpenAiConfig {
  std::string api_key;
  OpenAiApiStyle api_style = OpenAiApiStyle::chat_completions;
};

struct DeepSeekConfig {
  std::string api_key;
  std::optional<std::string> base_url;
};

struct GoogleConfig {
  std::string api_key;
};

// Either the key form (api_key) or the project form (project, location); never both.
struct VertexConfig {
  std::optional<std::string> api_key;
  std::optional<std::string> project;
  std::optional<std::string> location;
  std::optional<std::string> base_url;
};

// Always spoken through the Responses API.
struct AzureConfig {
  std::string api_key;
  std::string api_version;
  std::optional<std::string> endpoint;
  std::optional<std::string> base_url;
  std::optional<std::string> deployment;
};

// Either an API key or an access key pair (optionally with a session token or profile).
struct BedrockConfig {
  std::string region;
  std::optional<std::string> api_key;
  std::optional<std::string> aws_access_key_id;
  std::optional<std::string> aws_secret_access_key;
  std::optional<std::string> aws_session_token;
  std::optional<std::string> profile_name;
};

struct AnthropicConfig {
  std::string api_key;
};

// The hosted services that take a key and an optional base URL.
enum class HostedService { openrouter, fireworks, together, cerebras };
struct HostedServiceConfig {
  HostedService service = HostedService::openrouter;
  std::string api_key;
  std::optional<std::string> base_url;
};

struct LiteLlmConfig {
  std::string base_url;  // normalised to end in /v1
  std::optional<std::string> api_key;
};

struct LmStudioConfig {
  std::optional<std::string> base_url;
  std::optional<std::string> api_key;
};

// Ollama and custom servers: a chat-completions server at base_url. The API style is left to
// the client. The key may be a placeholder ("ollama", "null") for servers that need none.
struct OpenAiCompatibleConfig {
  std::string base_url;
  std::string api_key;
};

// A ChatGPT account (signed in through the ChatGPT sign-in).
struct ChatGptConfig {
  std::string access_token;
  std::optional<std::string> account_id;
};

using ProviderConfig = std::variant<OpenAiConfig, DeepSeekConfig, GoogleConfig, VertexConfig, AzureConfig,
                                    BedrockConfig, AnthropicConfig, HostedServiceConfig, LiteLlmConfig,
                                    LmStudioConfig, OpenAiCompatibleConfig, ChatGptConfig>;

struct LlmConfig {
  ProviderConfig provider;
  llm::GenerationDefaults generation;
};

}  // namespace qv::ai::config
