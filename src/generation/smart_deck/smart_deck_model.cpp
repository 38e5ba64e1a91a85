// The model side of the Smart deck engine: the configured provider and model, and the
// reasoning choice that Smart decks make for it.
#include <memory>

#include "ai/calls/generate_arguments.hpp"
#include "ai/calls/llm_client_factory.hpp"
#include "ai/calls/stream_bridge.hpp"
#include "ai/config/generation_defaults.hpp"
#include "ai/config/provider_config.hpp"
#include "generation/smart_deck/smart_deck_engine.hpp"
#include "llm/capabilities/model_capabilities.hpp"

namespace qv::generation {

SmartReasoningChoice get_smart_reasoning_config(const std::string& model, const std::string& provider_key) {
  const bool explicit_settings = ai::config::has_explicit_reasoning_settings();
  if (ai::config::disable_thinking() && !explicit_settings) return {};
  bool thinks = false;
  try {
    thinks = llm::supports_thinking(model, provider_key);
  } catch (...) {
    thinks = false;  // a capability lookup that fails counts as no thinking
  }
  // Explicit settings are the client's defaults already; sending a setting would override them.
  if (explicit_settings) return {std::nullopt, thinks};
  if (!thinks) return {};
  llm::Reasoning reasoning;
  reasoning.enabled = true;
  const auto provider = ai::config::get_llm_provider();
  if (provider == core::settings::LLMProvider::AZURE || provider == core::settings::LLMProvider::OPENAI)
    reasoning.effort = llm::ReasoningEffort::low;
  return {reasoning, true};
}

SmartDeckModel configured_smart_deck_model(ai::calls::DisconnectChecker disconnect_checker) {
  const ai::config::LlmConfig config = ai::config::get_llm_config(true);
  std::shared_ptr<llm::LlmClient> client = ai::calls::make_llm_client(config);
  SmartDeckModel model;
  model.model = ai::config::get_model().value_or("");
  const SmartReasoningChoice choice = get_smart_reasoning_config(model.model, client->provider_key());
  model.supports_thinking = choice.supports_thinking;
  model.stream = [client, name = model.model, max_tokens = config.generation.max_output_tokens,
                  reasoning = choice.reasoning,
                  disconnect_checker = std::move(disconnect_checker)](
                     const std::vector<llm::Message>& messages,
                     const std::function<void(const llm::StreamEvent&)>& on_event) {
    auto request = ai::calls::get_generate_kwargs(name, messages, max_tokens, {}, std::nullopt, reasoning);
    // Leaving this scope early (a failure in on_event, a departed client) stops the provider call.
    auto stream = ai::calls::stream_generate_events(*client, disconnect_checker, request);
    while (auto event = stream.next()) on_event(*event);
  };
  return model;
}

}  // namespace qv::generation
