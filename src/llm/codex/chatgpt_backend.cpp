/*
 * Builds the settings with which the Responses client calls the ChatGPT backend. The access token
 * is copied into a header when the configuration is made, so a renewed token needs a new
 * configuration.
 */
#include "llm/codex/chatgpt_backend.hpp"

#include "core/net/http_client.hpp"
#include "llm/provider_transport.hpp"

namespace qv::llm::codex {

std::string chatgpt_backend_base_url() {
  return core::net::service_base_url(core::net::CHATGPT_BACKEND_API, "https://chatgpt.com/backend-api");
}

openai_responses::OpenAiResponsesConfig chatgpt_backend_config(const std::string& access_token,
                                                               const std::optional<std::string>& account_id) {
  openai_responses::OpenAiResponsesConfig config;
  config.url = join_url(chatgpt_backend_base_url(), "/codex/responses");
  config.headers.emplace_back("Authorization", "Bearer " + access_token);
  // An empty id is treated as a missing one, so the header never goes out blank.
  if (account_id && !account_id->empty()) config.headers.emplace_back("chatgpt-account-id", *account_id);
  config.headers.emplace_back("OpenAI-Beta", "responses=experimental");
  config.headers.emplace_back("originator", CHATGPT_ORIGINATOR);
  config.provider_key = "chatgpt";
  config.stream_only = true;
  config.sends_output_limit = false;
  return config;
}

}  // namespace qv::llm::codex
