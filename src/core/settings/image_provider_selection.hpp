#pragma once
// Which image source the deployment has chosen. Read from the settings at every call, so a
// configuration change reaches the next caller. The image service, its routes and the start-up
// availability check all decide through these functions.
#include <optional>
#include <stdexcept>
#include <string>

#include "core/settings/settings_registry.hpp"

namespace qv::core::settings {

// IMAGE_PROVIDER holds a text that names no image source.
class InvalidImageProvider : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// DISABLE_IMAGE_GENERATION equals "true" in any letter case (not trimmed: " true" is not).
bool is_image_generation_disabled();

// The source whose value equals IMAGE_PROVIDER exactly; none when unset or empty. Any other
// text throws InvalidImageProvider ("'<text>' is not a valid ImageProvider").
std::optional<ImageProvider> get_selected_image_provider();

bool is_pixabay_selected();
bool is_pixels_selected();  // Pexels
bool is_gemini_flash_selected();
bool is_nanobanana_pro_selected();
bool is_dalle3_selected();
bool is_gpt_image_1_5_selected();
bool is_comfyui_selected();
bool is_open_webui_selected();
bool is_openai_compatible_selected();

}  // namespace qv::core::settings
