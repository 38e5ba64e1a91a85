#pragma once
// The finishing step of template creation: the reusable components of the layouts (clustered
// by the model) and the template's theme, computed side by side on threads of their own.
#include <optional>
#include <string_view>

#include "slides/slide_layout.hpp"
#include "slides/template_theme/theme_profile.hpp"
#include "slides/theme_records.hpp"

namespace qv::template_creation {

struct MergedComponentsAndTheme {
  slides::MergedComponents merged;  // no components when the model's output was unusable
  std::optional<slides::PresentationThemeData> theme;  // none when it failed
};

// Unusable clustering output is logged and gives no merged components; any other failure of
// the merge (a provider error) is raised once both have ended. A failing theme is logged.
MergedComponentsAndTheme merge_components_and_theme(const slides::SlideLayouts& layouts, const slides::TemplateFontMap& fonts,
                                                    std::string_view log_area);

}  // namespace qv::template_creation
