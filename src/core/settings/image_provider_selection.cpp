/*
 * Answers whether images are disabled and which source is chosen, reading the settings anew each
 * time. The per-source checks all go through one parse of IMAGE_PROVIDER.
 */
#include "core/settings/image_provider_selection.hpp"

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core::settings {

namespace {

// With nothing chosen the empty optional equals no provider, so this is false. An unknown text
// throws from here, so each is_..._selected() check can throw as well.
bool selected(ImageProvider provider) { return get_selected_image_provider() == provider; }

}  // namespace

bool is_image_generation_disabled() {
  const auto value = get("DISABLE_IMAGE_GENERATION");
  return value && util::utf8::ascii_lower(*value) == "true";
}

std::optional<ImageProvider> get_selected_image_provider() {
  const std::string value = get("IMAGE_PROVIDER").value_or("");
  // A variable set to the empty text counts as no choice and must not reach the throw below.
  if (value.empty()) return std::nullopt;
  if (auto provider = parse_image_provider(value)) return provider;
  throw InvalidImageProvider("'" + value + "' is not a valid ImageProvider");
}

bool is_pixabay_selected() { return selected(ImageProvider::PIXABAY); }
bool is_pixels_selected() { return selected(ImageProvider::PEXELS); }
bool is_gemini_flash_selected() { return selected(ImageProvider::GEMINI_FLASH); }
bool is_nanobanana_pro_selected() { return selected(ImageProvider::NANOBANANA_PRO); }
bool is_dalle3_selected() { return selected(ImageProvider::DALLE3); }
bool is_gpt_image_1_5_selected() { return selected(ImageProvider::GPT_IMAGE_1_5); }
bool is_comfyui_selected() { return selected(ImageProvider::COMFYUI); }
bool is_open_webui_selected() { return selected(ImageProvider::OPEN_WEBUI); }
bool is_openai_compatible_selected() { return selected(ImageProvider::OPENAI_COMPATIBLE); }

}  // namespace qv::core::settings
