#pragma once
// What the client knows about a model: how long an answer may be, how much it can read, and
// whether it thinks before answering. Looked up by model id and client provider key (see
// provider_key()); unknown models get the provider's conservative fallback.
#include <optional>
#include <string>
#include <string_view>

#include "llm/capabilities/model_capability_table.hpp"
#include "llm/reasoning.hpp"

namespace qv::llm {

struct ModelCapabilities {
  int max_output_tokens = 0;
  int context_window = 0;
  bool supports_thinking = false;
  bool known = false;  // matched a model family of the table (else a provider fallback)
  ThinkingControl thinking_control = ThinkingControl::none;
  bool thinking_can_turn_off = false;
  std::string_view thinking_off_effort;  // `effort` families: the effort that turns thinking off
  bool refuses_max_tokens = false;       // takes max_completion_tokens instead
  bool operator==(const ModelCapabilities&) const = default;
};

// The model id as the table reads it: lower-cased, without routing prefixes ("openai/",
// "models/", "accounts/.../models/") and without Bedrock's region and vendor prefixes
// ("us.anthropic.").
std::string model_family_id(std::string_view model);

ModelCapabilities get_model_capabilities(std::string_view model, std::string_view provider_key);

// True only for models of a family known to think; unknown models never count as thinking.
bool supports_thinking(std::string_view model, std::string_view provider_key);

// What one call should tell the provider about thinking, from the model's capabilities and the
// reasoning settings. `leave`: send no reasoning field at all (the model cannot be steered, or
// nothing was asked); `off`: switch thinking off; `on`: think, with the effort or budget given.
struct ThinkingPlan {
  enum class Mode { leave, on, off } mode = Mode::leave;
  std::optional<ReasoningEffort> effort;  // never default_effort or none
  std::optional<int> budget_tokens;
  bool operator==(const ThinkingPlan&) const = default;
};

// Disabled (or effort "none") gives `off` only for families that can stop thinking; anything
// asked of a model without a reasoning control gives `leave`.
ThinkingPlan plan_thinking(const ModelCapabilities& capabilities, const Reasoning& reasoning);

// A token budget for an effort when the provider wants a budget and none was given.
int thinking_budget_for(std::optional<ReasoningEffort> effort);

// One generation prepared from a profile: the output limit to ask for.
struct PreparedGeneration {
  GenerationProfile profile = GenerationProfile::balanced;
  int max_output_tokens = 0;
  bool thinking = false;  // the model can think (its reasoning settings then apply)
};

// The profile's output budget, never above the model's limit; an explicit request (for example
// LLM_MAX_OUTPUT_TOKENS) replaces the budget and is likewise held to the model's limit.
PreparedGeneration prepare_generation(GenerationProfile profile, const ModelCapabilities& capabilities,
                                      std::optional<int> requested_max_output_tokens = std::nullopt);

}  // namespace qv::llm
