#pragma once
// The adapter for the Anthropic Messages protocol (/v1/messages).
#include <chrono>
#include <string>

#include "core/net/http_client.hpp"
#include "llm/llm_client.hpp"

namespace qv::llm::anthropic {

inline constexpr const char* ANTHROPIC_VERSION = "2023-06-01";

struct AnthropicConfig {
  std::string api_key;
  std::string base_url;  // up to the host, e.g. "https://api.anthropic.com"; empty: Anthropic's
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  GenerationDefaults generation;
};

// Anthropic's address, replaceable through ANTHROPIC_API_BASE_URL.
std::string default_anthropic_base_url();

class AnthropicClient final : public LlmClient {
 public:
  explicit AnthropicClient(AnthropicConfig config);

  GenerationResult generate(const GenerateRequest& request) override;
  GenerationStream stream(const GenerateRequest& request) override;

 private:
  core::net::HttpRequest http_request_for(const GenerateRequest& request, bool stream) const;
  AnthropicConfig config_;
};

}  // namespace qv::llm::anthropic
