/*
 * Works out what a model can do and turns that into the settings of one call. The model id is
 * first reduced to its family form, then compared with the family prefixes in table order; the
 * provider key counts only when no prefix fits. The capabilities found this way go into
 * plan_thinking, which settles the reasoning fields, and prepare_generation, which settles the
 * output limit. No state is kept between calls.
 */
#include "llm/capabilities/model_capabilities.hpp"

#include <algorithm>

#include "llm/capabilities/model_capability_table.hpp"

namespace qv::llm {

namespace {

bool is_letters(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string model_family_id(std::string_view model) {
  std::string id(model);
  // Lowercasing has to come first, because is_letters accepts only a to z:
  // "US.Anthropic.claude-3-5" would otherwise keep its prefixes and match no family.
  for (auto& c : id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (const auto slash = id.rfind('/'); slash != std::string::npos) id.erase(0, slash + 1);
  // Bedrock ids lead with region and vendor segments ("us.anthropic.claude-..."): drop leading
  // dot-separated segments made of letters only. Family names keep their dots ("gpt-4.1").
  for (auto dot = id.find('.'); dot != std::string::npos && is_letters(std::string_view(id).substr(0, dot));
       dot = id.find('.'))
    id.erase(0, dot + 1);
  return id;
}

ModelCapabilities get_model_capabilities(std::string_view model, std::string_view provider_key) {
  const std::string id = model_family_id(model);
  for (const auto& family : capability_table::model_families())
    if (id.starts_with(family.prefix))
      return {family.max_output_tokens, family.context_window, family.thinking, true,
              family.control,           family.can_turn_off,   family.off_effort, family.refuses_max_tokens};
  // The key must equal the row's exactly, case included. The fourth value, `known`, is false here
  // and in the generic result, which tells a fallback from a family match.
  for (const auto& fallback : capability_table::provider_fallbacks())
    if (fallback.provider_key == provider_key) return {fallback.max_output_tokens, fallback.context_window, false, false, ThinkingControl::none, false, {}, false};
  const auto generic = capability_table::generic_fallback();
  return {generic.max_output_tokens, generic.context_window, false, false, ThinkingControl::none, false, {}, false};
}

bool supports_thinking(std::string_view model, std::string_view provider_key) {
  return get_model_capabilities(model, provider_key).supports_thinking;
}

ThinkingPlan plan_thinking(const ModelCapabilities& capabilities, const Reasoning& reasoning) {
  ThinkingPlan plan;
  if (capabilities.thinking_control == ThinkingControl::none) return plan;
  const bool effort_none = reasoning.effort == ReasoningEffort::none;
  // Turning off wins over a budget or effort given alongside. A model that cannot stop keeps
  // `leave`, so it still thinks.
  if (reasoning.enabled == false || effort_none) {
    if (capabilities.thinking_can_turn_off) plan.mode = ThinkingPlan::Mode::off;
    return plan;
  }
  // An effort or a budget alone is enough to turn thinking on; default_effort alone counts as
  // nothing asked.
  const bool effort_given = reasoning.effort && *reasoning.effort != ReasoningEffort::default_effort;
  if (reasoning.enabled != true && !effort_given && !reasoning.budget_tokens) return plan;
  plan.mode = ThinkingPlan::Mode::on;
  if (effort_given) plan.effort = reasoning.effort;
  plan.budget_tokens = reasoning.budget_tokens;
  return plan;
}

int thinking_budget_for(std::optional<ReasoningEffort> effort) {
  switch (effort.value_or(ReasoningEffort::medium)) {
    case ReasoningEffort::minimal: return 1024;
    case ReasoningEffort::low: return 2048;
    case ReasoningEffort::high: return 16384;
    case ReasoningEffort::xhigh: return 24576;
    case ReasoningEffort::max: return 32000;
    // Medium, and so a missing effort, ends here.
    default: return 8192;
  }
}

PreparedGeneration prepare_generation(GenerationProfile profile, const ModelCapabilities& capabilities,
                                      std::optional<int> requested_max_output_tokens) {
  const int model_limit = std::max(1, capabilities.max_output_tokens);
  int wanted = model_limit;
  // A zero or negative request is ignored and the profile decides. "deep" on a model limited to
  // 8192 wants 32768 and gets 8192.
  if (requested_max_output_tokens && *requested_max_output_tokens > 0) wanted = *requested_max_output_tokens;
  else if (const auto budget = capability_table::profile_budget(profile)) wanted = *budget;
  return {profile, std::min(wanted, model_limit), capabilities.supports_thinking};
}

}  // namespace qv::llm
