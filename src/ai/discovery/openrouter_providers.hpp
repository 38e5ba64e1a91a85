#pragma once
// The upstream providers that serve one OpenRouter model, for the provider-routing setting.
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace qv::ai {

struct OpenRouterProviderOption {
  std::string value;
  std::string label;
  bool available = true;
  std::optional<long long> context_length;
  std::optional<long long> max_completion_tokens;
  std::vector<std::string> supported_parameters;
  static void describe(records::Describe<OpenRouterProviderOption>& d);
};

// 400 without a model or key; 400/502 "OpenRouter could not list providers for this model".
// `pinned_address`: connect there instead of resolving the root's host (see listing_address.hpp).
std::vector<OpenRouterProviderOption> list_openrouter_provider_options(const std::string& model, const std::string& api_key,
                                                                       const std::optional<std::string>& base_url,
                                                                       const std::optional<std::string>& pinned_address = std::nullopt);

// The API root the listing asks: `base_url` trimmed without trailing slashes, else OpenRouter's.
std::string openrouter_api_root(const std::optional<std::string>& base_url);

}  // namespace qv::ai
