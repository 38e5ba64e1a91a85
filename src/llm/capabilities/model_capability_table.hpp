#pragma once
// The data behind the capability lookups; see model_capability_table.cpp for the choices.
#include <optional>
#include <span>
#include <string_view>

#include "llm/reasoning.hpp"

namespace qv::llm {

// How a model family is told to think, or not, on its provider's wire.
enum class ThinkingControl {
  none,    // no reasoning field is ever sent
  effort,  // an effort level (OpenAI reasoning models, gpt-oss)
  budget,  // a token budget (Claude extended thinking, Gemini 2.5)
  level,   // a coarse level ("low"/"high": Gemini 3)
  toggle,  // only an on/off switch (Qwen3 "enable_thinking")
};

}  // namespace qv::llm

namespace qv::llm::capability_table {

struct ModelFamily {
  std::string_view prefix;  // matched against model_family_id(), first match wins
  int max_output_tokens;
  int context_window;
  bool thinking;
  ThinkingControl control = ThinkingControl::none;
  bool can_turn_off = false;              // thinking can be switched off for this family
  std::string_view off_effort = {};       // for `effort` families: the effort that means "off"
  bool refuses_max_tokens = false;        // OpenAI reasoning families take max_completion_tokens only
};

struct ProviderFallback {
  std::string_view provider_key;
  int max_output_tokens;
  int context_window;
};

std::span<const ModelFamily> model_families();
std::span<const ProviderFallback> provider_fallbacks();
// For a provider key without a row of its own.
ProviderFallback generic_fallback();
// The output budget of a profile before the model's own limit is applied; none: the model's limit.
std::optional<int> profile_budget(GenerationProfile profile);

}  // namespace qv::llm::capability_table
