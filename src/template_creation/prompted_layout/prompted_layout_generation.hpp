#pragma once
// One new layout for a template, asked for in words: the model sees the request with a bounded
// selection of the template's layouts and reusable components (best matches first) and writes
// one complete SlideLayout through the validated JSON loop; the draft must have a new
// structural id, a component and editable content, and its editable pictures become the
// placeholders (as in certified layouts). Nothing is stored. Blocking: run it on a worker thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "llm/llm_client.hpp"
#include "slides/slide_layout.hpp"
#include "slides/template_theme/theme_profile.hpp"

namespace qv::template_creation {

inline constexpr size_t PROMPTED_LAYOUT_MAX_REFERENCE_LAYOUTS = 4;
inline constexpr size_t PROMPTED_LAYOUT_MAX_REUSABLE_COMPONENTS = 8;
inline constexpr size_t PROMPTED_LAYOUT_MAX_CONTEXT_CHARS = 160000;
inline constexpr const char* PROMPTED_LAYOUT_ID_PATTERN = "^[a-z][a-z0-9_]{2,79}\\z";
inline constexpr int PROMPTED_LAYOUT_VALIDATION_RETRIES = 5;
inline constexpr int PROMPTED_LAYOUT_MAX_TOKENS = 16000;

const std::string& GENERATE_PROMPTED_TEMPLATE_LAYOUT_SYSTEM_PROMPT();

// Every maximal run of a-z and 0-9 longer than two characters in the lower-cased prompt.
std::vector<std::string> _search_terms(const std::string& prompt);
// How many terms occur in the texts joined by spaces, lower-cased, "_" read as a space.
long long _template_context_match_score(const std::vector<std::string>& texts, const std::vector<std::string>& terms);

struct PromptedLayoutTemplate {
  slides::SlideLayouts layouts;
  std::optional<slides::MergedComponents> merged_components;
  std::optional<std::string> name;
  std::optional<std::string> description;
  slides::TemplateFontMap fonts;
};

// {"template", "reference_layouts", "reusable_components"}, shortened to the character bound.
Json _prompted_layout_context(const std::string& prompt, const PromptedLayoutTemplate& source);

// The extra check of every answer; raises records::ValueError with the text the model is shown.
void check_prompted_layout(const slides::SlideLayout& layout, const std::vector<std::string>& existing_ids);

// Raises records::ValueError "Prompt is required" for a blank prompt, and whatever the loop
// raises after its last attempt.
slides::SlideLayout generate_prompted_slide_layout(llm::LlmClient& client, const std::string& model, const std::string& prompt,
                                                   const PromptedLayoutTemplate& source);
// With the client and model of the configured provider.
slides::SlideLayout generate_prompted_slide_layout(const std::string& prompt, const PromptedLayoutTemplate& source);

}  // namespace qv::template_creation
