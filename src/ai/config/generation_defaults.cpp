/*
 * Builds the generation defaults from the current settings on each call. Values are checked in
 * turn, and the first invalid one throws HTTP 400 naming its setting. The general thinking
 * switches are consulted only when no specific reasoning setting is present.
 */
#include "ai/config/generation_defaults.hpp"

#include <string>

#include "core/settings/settings_registry.hpp"
#include "ai/config/setting_text.hpp"
#include "web/http_error.hpp"

namespace qv::ai::config {

namespace settings = core::settings;

// Tests presence, not effect: a mode of "auto" or an effort of "default" changes nothing itself,
// yet counts as explicit and keeps the general switches out.
bool has_explicit_reasoning_settings() {
  for (const auto& value : {settings::get_llm_reasoning_mode_env(), settings::get_llm_reasoning_effort_env(),
                            settings::get_llm_reasoning_budget_tokens_env()})
    if (trimmed_non_empty(value)) return true;
  return false;
}

bool disable_thinking() { return settings::parse_bool_or_none(settings::get_disable_thinking_env()).value_or(false); }

llm::GenerationDefaults get_generation_defaults() {
  llm::GenerationDefaults defaults;

  const auto profile_setting = non_empty(settings::get_llm_generation_profile_env());
  const std::string profile_text = trim_blanks(profile_setting.value_or("balanced"));
  const auto profile = llm::parse_generation_profile(profile_text);
  if (!profile) throw web::HttpError(400, "Invalid LLM_GENERATION_PROFILE: " + profile_text);
  defaults.profile = *profile;

  const std::string mode = to_lower_ascii(trim_blanks(settings::get_llm_reasoning_mode_env().value_or("")));
  const std::string effort = to_lower_ascii(trim_blanks(settings::get_llm_reasoning_effort_env().value_or("")));
  const auto budget = optional_int_setting(settings::get_llm_reasoning_budget_tokens_env());

  // Empty and "auto" leave the field as GenerationDefaults initialises it.
  if (mode == "enabled") defaults.reasoning.enabled = true;
  else if (mode == "disabled") defaults.reasoning.enabled = false;
  else if (!mode.empty() && mode != "auto") throw web::HttpError(400, "Invalid LLM_REASONING_MODE: " + mode);

  if (!effort.empty() && effort != "default") {
    const auto parsed = llm::parse_reasoning_effort(effort);
    if (!parsed) throw web::HttpError(400, "Invalid LLM_REASONING_EFFORT: " + effort);
    defaults.reasoning.effort = *parsed;
  }

  // Zero is accepted here, unlike for the output limit below.
  if (budget && *budget < 0) throw web::HttpError(400, "LLM_REASONING_BUDGET_TOKENS cannot be negative");
  defaults.reasoning.budget_tokens = budget;

  if (!has_explicit_reasoning_settings()) {
    // Checked first, so disabling wins when both switches are on.
    if (disable_thinking()) {
      defaults.reasoning.enabled = false;
    } else if (settings::parse_bool_or_none(settings::get_extended_reasoning_env()).value_or(false)) {
      defaults.reasoning.enabled = true;
      defaults.reasoning.effort = llm::ReasoningEffort::high;
    }
  }

  const auto max_output = optional_int_setting(settings::get_llm_max_output_tokens_env());
  // An absent limit passes through as no value; 0 is refused and 1 is the smallest accepted.
  if (max_output && *max_output <= 0) throw web::HttpError(400, "LLM_MAX_OUTPUT_TOKENS must be greater than zero");
  defaults.max_output_tokens = max_output;
  return defaults;
}

}  // namespace qv::ai::config
