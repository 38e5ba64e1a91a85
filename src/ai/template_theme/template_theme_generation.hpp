#pragma once
// A template's theme from its layouts: the usage profile, theme roles chosen by the configured
// model through the validated JSON loop (the deterministic choice when the model fails), then
// materialised. Blocking: runs the model call on the calling thread.
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "llm/llm_client.hpp"
#include "slides/template_theme/theme_roles.hpp"

namespace qv::ai::template_theme {

inline constexpr int THEME_ROLE_VALIDATION_RETRIES = 2;
inline constexpr int THEME_ROLE_MAX_TOKENS = 2000;

// The system prompt and the profile message the model is given.
std::vector<llm::Message> theme_role_messages(const slides::ThemeProfile& profile);

// Raises whatever the loop raises (provider error, invalid output after the retries).
slides::ThemeRoleSelection select_theme_roles_with_llm(llm::LlmClient& client, const std::string& model,
                                                       const slides::ThemeProfile& profile);
// With the client and model the settings select now.
slides::ThemeRoleSelection select_theme_roles_with_llm(const slides::ThemeProfile& profile);

// Any failure of the model path is logged and replaced by the deterministic roles.
slides::PresentationThemeData generate_template_theme(const Json& layouts, const slides::TemplateFontMap& fonts = {});
slides::PresentationThemeData generate_template_theme(llm::LlmClient& client, const std::string& model, const Json& layouts,
                                                      const slides::TemplateFontMap& fonts = {});

}  // namespace qv::ai::template_theme
