#pragma once
// The model client for a provider configuration. Providers that speak the OpenAI-compatible
// chat-completions protocol get its adapter; the others have no adapter in the model client yet
// and are refused with HTTP 501 naming the provider kind.
#include <memory>

#include "ai/config/llm_config.hpp"
#include "llm/llm_client.hpp"

namespace qv::ai::calls {

std::unique_ptr<llm::LlmClient> make_llm_client(const config::LlmConfig& config);

// make_llm_client(get_llm_config()): the client of the provider the settings select now.
std::unique_ptr<llm::LlmClient> make_configured_llm_client();

}  // namespace qv::ai::calls
