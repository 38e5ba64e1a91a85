#pragma once
// Which models a key can reach, asked of the provider with the URL and key the user is trying.
#include <string>
#include <vector>

namespace qv::ai {

std::vector<std::string> list_available_openai_compatible_models(const std::string& url, const std::string& api_key);
std::vector<std::string> list_available_together_models(const std::string& base_url, const std::string& api_key);
std::vector<std::string> list_available_anthropic_models(const std::string& api_key);
std::vector<std::string> list_available_google_models(const std::string& api_key);

}  // namespace qv::ai
