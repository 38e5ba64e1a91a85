#pragma once
// The generation defaults of every client configuration (profile, output limit, reasoning),
// read from the settings at each call. Every failure is HTTP 400 with a sentence naming the
// setting.
#include "llm/reasoning.hpp"

namespace qv::ai::config {

llm::GenerationDefaults get_generation_defaults();

// Any of LLM_REASONING_MODE, LLM_REASONING_EFFORT, LLM_REASONING_BUDGET_TOKENS holds a value that
// is not blank; the legacy DISABLE_THINKING / EXTENDED_REASONING switches then do not count.
bool has_explicit_reasoning_settings();

// DISABLE_THINKING reads true (exactly "true" in any letter case).
bool disable_thinking();

}  // namespace qv::ai::config
