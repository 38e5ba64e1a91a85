/*
 * Turns a prompt into a URL or an unsaved image row by calling the selected source. The
 * constructor fixes the disable switch and the provider for the service's lifetime, while the
 * parallel setting is asked at each call. The provider functions share one call shape, so the
 * answer is judged by its text alone: a web URL, an existing file, then an asset path. Failed
 * calls and unrecognised answers are logged and rethrown in normalized form.
 */
#include "assets/images/image_generation_service.hpp"

#include <mutex>

#include "ai/calls/image_errors.hpp"
#include "assets/images/comfyui_client.hpp"
#include "assets/images/google_image_generation.hpp"
#include "assets/images/image_log.hpp"
#include "assets/images/open_webui_image_generation.hpp"
#include "assets/images/openai_image_generation.hpp"
#include "assets/images/stock_photo_search.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/settings/image_provider_selection.hpp"

namespace qv::assets {

namespace fs = std::filesystem;
using core::settings::ImageProvider;

namespace {

// With parallel generation switched off, provider calls of the whole process take turns.
std::mutex& image_generation_lock() {
  static std::mutex lock;
  return lock;
}

bool is_stock(std::optional<ImageProvider> provider) {
  return provider == ImageProvider::PEXELS || provider == ImageProvider::PIXABAY;
}

std::string placeholder_url() { return core::absolute_fastapi_asset_url(PLACEHOLDER_IMAGE_PATH); }

std::string stock_first(const StockPhotos& photos) {
  const auto list = stock_photo_list(photos);
  // A search without hits gives an empty text, which generate_image ends up reporting as an image
  // not found.
  return list.empty() ? std::string() : list.front();
}

bool is_existing_file(const std::string& answer) {
  if (answer.empty()) return false;
  std::error_code ec;
  // The error_code form answers false where the plain one would throw, so an answer that is no
  // usable path just fails this test.
  return fs::is_regular_file(answer, ec);
}

}  // namespace

ImageGenFunc get_image_gen_func(std::optional<ImageProvider> provider) {
  if (!provider) return {};
  switch (*provider) {
    case ImageProvider::PIXABAY:
      return [](const std::string& prompt, const fs::path&) { return stock_first(get_image_from_pixabay(prompt)); };
    case ImageProvider::PEXELS:
      return [](const std::string& prompt, const fs::path&) { return stock_first(get_image_from_pexels(prompt)); };
    case ImageProvider::GEMINI_FLASH: return generate_image_gemini_flash;
    case ImageProvider::NANOBANANA_PRO: return generate_image_nanobanana_pro;
    case ImageProvider::DALLE3: return generate_image_openai_dalle3;
    case ImageProvider::GPT_IMAGE_1_5: return generate_image_openai_gpt_image_1_5;
    case ImageProvider::COMFYUI:
      return [](const std::string& prompt, const fs::path& out) { return generate_image_comfyui(prompt, out); };
    case ImageProvider::OPEN_WEBUI: return generate_image_open_webui;
    case ImageProvider::OPENAI_COMPATIBLE: return generate_image_openai_compatible;
  }
  // Reached when no case matches; the empty function makes generate_image answer the placeholder.
  return {};
}

ImageGenerationService::ImageGenerationService(fs::path output_directory)
    : output_directory_(std::move(output_directory)), disabled_(core::settings::is_image_generation_disabled()) {
  if (!disabled_) provider_ = core::settings::get_selected_image_provider();
}

bool ImageGenerationService::is_stock_provider_selected() {
  // Asks the settings rather than a service's provider_, so the two may differ once the selection
  // has changed.
  return core::settings::is_pixels_selected() || core::settings::is_pixabay_selected();
}

ImageGenerationResult ImageGenerationService::generate_image(const ImagePrompt& prompt) const {
  if (disabled_) {
    print_image_line("Image generation is disabled. Using placeholder image.");
    return placeholder_url();
  }
  const ImageGenFunc call = get_image_gen_func(provider_);
  if (!call) {
    print_image_line("No image generation function found. Using placeholder image.");
    return placeholder_url();
  }
  try {
    // Stock searches match words, so the theme would only narrow them.
    const std::string text = prompt.get_image_prompt(!is_stock(provider_));
    print_image_line("Request - Generating Image for " + text);
    std::string answer;
    if (core::settings::is_parallel_image_generation_enabled()) {
      answer = call(text, output_directory_);
    } else {
      // Held for the whole provider call and released on a throw as well. Only calls that find
      // parallel generation off take it, so one started while it was on can still overlap.
      std::lock_guard lock(image_generation_lock());
      answer = call(text, output_directory_);
    }

    if (answer.starts_with("http")) return answer;
    if (is_existing_file(answer)) {
      core::db::ImageAsset asset;
      asset.path = fs::absolute(answer).string();
      asset.is_uploaded = false;
      // The two prompts are kept apart as given, even when a stock search was sent only the first.
      asset.extras = Json{{"prompt", prompt.prompt},
                          {"theme_prompt", prompt.theme_prompt ? Json(*prompt.theme_prompt) : Json(nullptr)}};
      return asset;
    }
    // Tested after the file check, so a path that exists on disk becomes a row and not a URL.
    if (answer.starts_with("/app_data/") || answer.starts_with("/static/")) return core::absolute_fastapi_asset_url(answer);
    throw std::runtime_error("Image not found at " + answer);
  } catch (const std::exception& e) {
    print_image_line(std::string("Error generating image: ") + e.what());
    // Passing the current exception keeps its concrete type for the normalizer, which a copy made
    // from e would lose.
    std::rethrow_exception(ai::calls::normalize_image_generation_error(std::current_exception()));
  }
}

}  // namespace qv::assets
