#pragma once
// The model client for a provider configuration: each provider gets the adapter of the wire
// protocol it speaks, with the provider's own address when the configuration leaves it unset.
#include <memory>

#include "ai/config/llm_config.hpp"
#include "llm/llm_client.hpp"

namespace qv::ai::calls {

std::unique_ptr<llm::LlmClient> make_llm_client(const config::LlmConfig& config);

// make_llm_client(get_llm_config()): the client of the provider the settings select now.
std::unique_ptr<llm::LlmClient> make_configured_llm_client();

}  // namespace qv::ai::calls
