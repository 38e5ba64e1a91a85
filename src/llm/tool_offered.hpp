#pragma once
// Whether a function tool is offered to the model: allowed names are enforced by offering
// only those tools, which every protocol can express.
#include <algorithm>
#include <optional>
#include <string>

#include "llm/tools.hpp"

namespace qv::llm {

inline bool tool_offered(const std::optional<ToolChoice>& choice, const std::string& name) {
  if (!choice || choice->allowed_names.empty()) return true;
  return std::find(choice->allowed_names.begin(), choice->allowed_names.end(), name) != choice->allowed_names.end();
}

}  // namespace qv::llm
