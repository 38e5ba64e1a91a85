#pragma once
// The data behind the capability lookups; see model_capability_table.cpp for the choices.
#include <optional>
#include <span>
#include <string_view>

#include "llm/reasoning.hpp"

namespace qv::llm::capability_table {

struct ModelFamily {
  std::string_view prefix;  // matched against model_family_id(), first match wins
  int max_output_tokens;
  int context_window;
  bool thinking;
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
