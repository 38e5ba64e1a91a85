/*
 * Builds a presentation theme in three steps: profile the layouts, choose a role for each part of
 * the theme, then materialise those roles against the same profile. The model and the
 * deterministic choice both produce a ThemeRoleSelection, so the last step does not depend on
 * which one ran. Both generate_template_theme overloads go through generate_with and differ only
 * in where the client and model come from.
 */
#include "ai/template_theme/template_theme_generation.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "ai/calls/llm_client_factory.hpp"
#include "ai/config/provider_config.hpp"
#include "ai/validated_json/validation_retries.hpp"
#include "json/writers.hpp"

namespace qv::ai::template_theme {
namespace {

constexpr std::string_view SYSTEM_PROMPT_LINES[] = {
    "Select semantic presentation theme roles from the compact style profile.",
    "",
    "Return only candidate IDs present in the profile. Do not invent colors or fonts.",
    "- background: a large, frequently repeated surface color.",
    "- primary: the dominant branded/accent color, not a neutral background.",
    "- background_text and primary_text: observed text colors that contrast with their surfaces.",
    "- card: a secondary surface; stroke: a subtle structural or border color.",
    "- graph_colors: distinct observed chart/accent colors in a useful order.",
    "- text_font: the dominant readable font, or null when no font is available.",
    "Prefer observed foreground/background pairs and colors used across multiple slides.",
};

std::string system_prompt() {
  std::string out;
  // The line feed goes before every line but the first, so the prompt has no trailing one. The
  // explicit std::string is needed because a character pointer and a string_view cannot be added.
  for (size_t i = 0; i < std::size(SYSTEM_PROMPT_LINES); ++i) out += (i ? "\n" : "") + std::string(SYSTEM_PROMPT_LINES[i]);
  return out;
}

// The profile as the model sees it: no null fields, no font URLs.
Json profile_for_model(const slides::ThemeProfile& profile) {
  Json data = records::dump(profile, records::DumpOptions{.exclude_none = true});
  // Erasing by key does nothing when a font has no url, so fonts whose null url was already left
  // out of the dump need no check.
  for (auto& font : data["fonts"]) font.erase("url");
  return data;
}

}  // namespace

std::vector<llm::Message> theme_role_messages(const slides::ThemeProfile& profile) {
  return {llm::SystemMessage{system_prompt()}, llm::UserMessage::of_text(json::dumps_compact(profile_for_model(profile)))};
}

slides::ThemeRoleSelection select_theme_roles_with_llm(llm::LlmClient& client, const std::string& model,
                                                       const slides::ThemeProfile& profile) {
  // Two retries allow up to three model calls. The extra validator checks the chosen IDs against
  // the profile inside the loop, so a rejected selection is sent back to the model for repair. It
  // holds the profile by reference, which is valid because the loop finishes before this function
  // returns.
  validated_json::ValidationRetryRequest<slides::ThemeRoleSelection> request{
      .client = &client,
      .model = model,
      .messages = theme_role_messages(profile),
      .label = "template semantic theme",
      .response_name = "TemplateThemeRoleSelection",
      .validation_retries = THEME_ROLE_VALIDATION_RETRIES,
      .extra_validator = [&profile](const slides::ThemeRoleSelection& s) { slides::check_theme_role_ids(profile, s); },
      .max_tokens = THEME_ROLE_MAX_TOKENS};
  // The loop returns the validated record as JSON, so it is parsed once more to get the typed
  // selection.
  return records::parse<slides::ThemeRoleSelection>(validated_json::generate_with_validation_retries(std::move(request)));
}

slides::ThemeRoleSelection select_theme_roles_with_llm(const slides::ThemeProfile& profile) {
  auto client = calls::make_configured_llm_client();
  // When no model is configured, an empty name is passed on and nothing is raised at this point.
  return select_theme_roles_with_llm(*client, config::get_model().value_or(""), profile);
}

namespace {

template <class Select>
slides::PresentationThemeData generate_with(Select select, const Json& layouts, const slides::TemplateFontMap& fonts) {
  const slides::ThemeProfile profile = slides::build_theme_profile(layouts, fonts);
  slides::ThemeRoleSelection roles;
  // Only the selection is covered: an error while building the profile or materialising the theme
  // reaches the caller. The configured client is created inside select, so a std::exception from
  // that step also leads to the deterministic roles.
  try {
    roles = select(profile);
  } catch (const std::exception& e) {
    spdlog::error("[templates.v2.theme] LLM role selection failed; using deterministic roles: {}", e.what());
    roles = slides::select_theme_roles_deterministically(profile);
  }
  return slides::materialize_theme(profile, roles);
}

}  // namespace

slides::PresentationThemeData generate_template_theme(const Json& layouts, const slides::TemplateFontMap& fonts) {
  // The lambda picks one overload, since an overloaded function name cannot be deduced as a
  // template argument.
  return generate_with([](const slides::ThemeProfile& p) { return select_theme_roles_with_llm(p); }, layouts, fonts);
}

slides::PresentationThemeData generate_template_theme(llm::LlmClient& client, const std::string& model, const Json& layouts,
                                                      const slides::TemplateFontMap& fonts) {
  return generate_with([&](const slides::ThemeProfile& p) { return select_theme_roles_with_llm(client, model, p); }, layouts, fonts);
}

}  // namespace qv::ai::template_theme
