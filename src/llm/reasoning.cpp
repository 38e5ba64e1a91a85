/*
 * Converts reasoning efforts and generation profiles to and from their text names, and overlays
 * one set of reasoning options on another. Each enum has one table that serves both directions
 * through the two lookup templates, so a name that is written out can also be parsed back.
 */
#include "llm/reasoning.hpp"

#include <array>
#include <utility>

namespace qv::llm {

namespace {

// The array size must equal the number of rows: a larger one would leave entries with an empty
// name, which value_of would match for empty text.
constexpr std::array<std::pair<ReasoningEffort, std::string_view>, 8> EFFORT_NAMES{{
    {ReasoningEffort::default_effort, "default"},
    {ReasoningEffort::none, "none"},
    {ReasoningEffort::minimal, "minimal"},
    {ReasoningEffort::low, "low"},
    {ReasoningEffort::medium, "medium"},
    {ReasoningEffort::high, "high"},
    {ReasoningEffort::xhigh, "xhigh"},
    {ReasoningEffort::max, "max"},
}};

constexpr std::array<std::pair<GenerationProfile, std::string_view>, 4> PROFILE_NAMES{{
    {GenerationProfile::fast, "fast"},
    {GenerationProfile::balanced, "balanced"},
    {GenerationProfile::deep, "deep"},
    {GenerationProfile::model_max, "model_max"},
}};

template <class E, size_t N>
std::string_view name_of(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [v, name] : table)
    if (v == value) return name;
  // A value without a row gives an empty view.
  return {};
}

template <class E, size_t N>
std::optional<E> value_of(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
  // The match is exact, so "High" yields nothing.
  for (const auto& [v, name] : table)
    if (name == text) return v;
  return std::nullopt;
}

}  // namespace

std::string_view reasoning_effort_name(ReasoningEffort effort) { return name_of(EFFORT_NAMES, effort); }
std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view text) { return value_of(EFFORT_NAMES, text); }
std::string_view generation_profile_name(GenerationProfile profile) { return name_of(PROFILE_NAMES, profile); }
std::optional<GenerationProfile> parse_generation_profile(std::string_view text) { return value_of(PROFILE_NAMES, text); }

Reasoning merge_reasoning(const Reasoning& base, const Reasoning& over) {
  // Each field is chosen separately: an override with only effort set keeps the base's
  // budget_tokens.
  return Reasoning{over.enabled ? over.enabled : base.enabled, over.effort ? over.effort : base.effort,
                   over.budget_tokens ? over.budget_tokens : base.budget_tokens};
}

}  // namespace qv::llm
