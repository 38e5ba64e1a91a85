/*
 * Replaces a provider name by its first exact, case-sensitive match in the alias table.
 */
#include "llm/provider_keys.hpp"

namespace qv::llm {

std::string provider_key(std::string_view llm_provider) {
  for (const auto& [from, to] : PROVIDER_ALIASES)
    if (from == llm_provider) return std::string(to);
  return std::string(llm_provider);
}

}  // namespace qv::llm
