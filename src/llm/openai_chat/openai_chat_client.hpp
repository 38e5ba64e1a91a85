#pragma once
// The adapter for the OpenAI-compatible chat-completions protocol (OpenAI itself, and the many
// servers that speak it: Ollama, LM Studio, LiteLLM, OpenRouter, DeepSeek, ...).
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/net/http_client.hpp"
#include "llm/llm_client.hpp"

namespace qv::llm::openai_chat {

struct OpenAiChatConfig {
  std::string base_url;                // up to and including the API version, e.g. ".../v1"; empty: OpenAI's
  std::optional<std::string> api_key;  // sent as a bearer token; none: no Authorization header
  std::string max_tokens_field = "max_tokens";  // OpenAI's reasoning families always get max_completion_tokens
  std::string provider_key = "openai";          // for capability lookups and the host's reasoning dialect
  std::vector<std::pair<std::string, std::string>> headers;  // further headers some servers want
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};  // a long answer streams for minutes
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  GenerationDefaults generation;
};

// OpenAI's endpoint, replaceable through OPENAI_API_BASE_URL.
std::string default_openai_base_url();

class OpenAiChatClient final : public LlmClient {
 public:
  explicit OpenAiChatClient(OpenAiChatConfig config);

  GenerationResult generate(const GenerateRequest& request) override;
  GenerationStream stream(const GenerateRequest& request) override;

 private:
  core::net::HttpRequest http_request_for(const GenerateRequest& request, bool stream) const;
  OpenAiChatConfig config_;
};

}  // namespace qv::llm::openai_chat
