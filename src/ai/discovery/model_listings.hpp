#pragma once
// Which models a key can reach, asked of the provider with the URL and key the user is trying.
#include <optional>
#include <string>
#include <vector>

namespace qv::ai {

// `pinned_address`: connect there instead of resolving the URL's host (an address checked by the
// caller, see listing_address.hpp).
std::vector<std::string> list_available_openai_compatible_models(const std::string& url, const std::string& api_key,
                                                                 const std::optional<std::string>& pinned_address = std::nullopt);
std::vector<std::string> list_available_together_models(const std::string& base_url, const std::string& api_key,
                                                        const std::optional<std::string>& pinned_address = std::nullopt);
std::vector<std::string> list_available_anthropic_models(const std::string& api_key);
std::vector<std::string> list_available_google_models(const std::string& api_key);

}  // namespace qv::ai
