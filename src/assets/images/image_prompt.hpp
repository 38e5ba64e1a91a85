#pragma once
// What one image is asked for: the prompt and, optionally, a theme that styles it.
#include <optional>
#include <string>

namespace qv::assets {

struct ImagePrompt {
  std::string prompt;
  std::optional<std::string> theme_prompt;

  // The prompt alone, or "<prompt>, <theme_prompt>" when `with_theme` and a theme is given.
  std::string get_image_prompt(bool with_theme) const {
    if (with_theme && theme_prompt) return prompt + ", " + *theme_prompt;
    return prompt;
  }
};

}  // namespace qv::assets
