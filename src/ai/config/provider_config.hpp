#pragma once
// Provider selection from the live settings: which provider `LLM` names, its client
// configuration, the model to ask for and the provider-specific extra request body. Nothing is
// cached; every call reads the settings as they are now.
#include <optional>
#include <string>

#include "core/settings/settings_registry.hpp"
#include "json/json_fwd.hpp"
#include "ai/config/llm_config.hpp"

namespace qv::ai::config {

// The provider `LLM` names exactly; HTTP 500 with the list of valid values otherwise (also for
// the cloud selection, which no local model call can serve).
core::settings::LLMProvider get_llm_provider();

// The selected provider's configuration with the generation defaults attached. The provider part
// is checked first (HTTP 400 for missing settings, 401 re-sign-in for ChatGPT), then the
// generation settings. `use_openai_responses_api` matters only for "openai".
LlmConfig get_llm_config(bool use_openai_responses_api = false);

// The model id; none for "ollama" and "custom" without a model setting.
std::optional<std::string> get_model();

// The extra request body of one call, or none. `uses_tool_choice`: the call carries tools or a
// response format.
std::optional<Json> get_extra_body(bool uses_tool_choice = false);

}  // namespace qv::ai::config
