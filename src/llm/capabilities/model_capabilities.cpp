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
      return {family.max_output_tokens, family.context_window, family.thinking, true};
  for (const auto& fallback : capability_table::provider_fallbacks())
    if (fallback.provider_key == provider_key) return {fallback.max_output_tokens, fallback.context_window, false, false};
  const auto generic = capability_table::generic_fallback();
  return {generic.max_output_tokens, generic.context_window, false, false};
}

bool supports_thinking(std::string_view model, std::string_view provider_key) {
  return get_model_capabilities(model, provider_key).supports_thinking;
}

PreparedGeneration prepare_generation(GenerationProfile profile, const ModelCapabilities& capabilities,
                                      std::optional<int> requested_max_output_tokens) {
  const int model_limit = std::max(1, capabilities.max_output_tokens);
  int wanted = model_limit;
  if (requested_max_output_tokens && *requested_max_output_tokens > 0) wanted = *requested_max_output_tokens;
  else if (const auto budget = capability_table::profile_budget(profile)) wanted = *budget;
  return {profile, std::min(wanted, model_limit), capabilities.supports_thinking};
}

}  // namespace qv::llm
