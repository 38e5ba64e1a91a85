#pragma once
// Reasoning settings and generation profiles, and the generation defaults a client carries.
#include <optional>
#include <string>
#include <string_view>

namespace qv::llm {

enum class ReasoningEffort { default_effort, none, minimal, low, medium, high, xhigh, max };

// "default", "none", "minimal", "low", "medium", "high", "xhigh", "max".
std::string_view reasoning_effort_name(ReasoningEffort effort);
// Exact match on the names above; none for any other text.
std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view text);

enum class GenerationProfile { fast, balanced, deep, model_max };

// "fast", "balanced", "deep", "model_max".
std::string_view generation_profile_name(GenerationProfile profile);
std::optional<GenerationProfile> parse_generation_profile(std::string_view text);

// Each field absent leaves the choice to the provider.
struct Reasoning {
  std::optional<bool> enabled;
  std::optional<ReasoningEffort> effort;
  std::optional<int> budget_tokens;
  bool operator==(const Reasoning&) const = default;
};

// The fields of `over` that are set, else those of `base`.
Reasoning merge_reasoning(const Reasoning& base, const Reasoning& over);

struct GenerationDefaults {
  GenerationProfile profile = GenerationProfile::balanced;
  std::optional<int> max_output_tokens;
  Reasoning reasoning;
};

}  // namespace qv::llm
