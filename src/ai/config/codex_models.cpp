/*
 * Matches the model setting exactly, case included, so "GPT-5.5" silently gives the default
 * instead of an error.
 */
#include "ai/config/codex_models.hpp"

#include <algorithm>

namespace qv::ai::config {

std::string codex_model_for(const std::optional<std::string>& setting) {
  if (setting && std::find(SUPPORTED_CODEX_MODELS.begin(), SUPPORTED_CODEX_MODELS.end(), *setting) !=
                     SUPPORTED_CODEX_MODELS.end())
    return *setting;
  return std::string(DEFAULT_CODEX_MODEL);
}

}  // namespace qv::ai::config
