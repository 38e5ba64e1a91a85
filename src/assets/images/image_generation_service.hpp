#pragma once
// The one way the server turns a prompt into a slide image. A service is built for one folder
// (the current owner's images folder) and one request or operation; it calls the image source
// that IMAGE_PROVIDER selects, or answers the placeholder image when generation is switched
// off or no source is selected.
//
// A generated file is written into the folder and answered as an ImageAsset that is not yet
// stored: the caller adds and commits it. Stock photos and URLs a source answers come back as
// text. Every failure is thrown as a web::HttpError (an ai::calls::ImageGenerationHTTPException
// for provider failures) whose detail is safe to show: provider refusals keep their status and
// a safe sentence, anything else is 500 "Image generation failed. Please try again or use a
// different prompt.".
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "assets/images/image_prompt.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/settings/settings_registry.hpp"

namespace qv::assets {

inline constexpr std::string_view PLACEHOLDER_IMAGE_PATH = "/static/images/placeholder.jpg";

// A URL (or absolute asset URL) text, or the unsaved row of a file written into the folder:
// path = the file's absolute path, is_uploaded = false,
// extras = {"prompt": ..., "theme_prompt": ... or null}.
using ImageGenerationResult = std::variant<std::string, core::db::ImageAsset>;

// A source that writes one file: takes the prompt text and the output folder, returns the
// path it wrote.
using ImageGenFunc = std::function<std::string(const std::string& prompt, const std::filesystem::path& output_directory)>;

class ImageGenerationService {
 public:
  // Reads the disable switch and picks the source. Throws
  // core::settings::InvalidImageProvider for an IMAGE_PROVIDER outside the list, unless
  // generation is disabled.
  explicit ImageGenerationService(std::filesystem::path output_directory);

  const std::filesystem::path& output_directory() const { return output_directory_; }
  bool is_image_generation_disabled() const { return disabled_; }
  // The source chosen at construction; none when disabled or nothing is selected.
  std::optional<core::settings::ImageProvider> image_provider() const { return provider_; }

  // Pexels or Pixabay is selected now.
  static bool is_stock_provider_selected();

  // One image for the prompt (see the file comment). Blocking; with parallel generation off,
  // the provider call waits for every other provider call of the process.
  ImageGenerationResult generate_image(const ImagePrompt& prompt) const;

 private:
  std::filesystem::path output_directory_;
  bool disabled_ = false;
  std::optional<core::settings::ImageProvider> provider_;
};

// The provider function of a source (stock sources included, called with the bare prompt and
// limit 1); none for no source.
ImageGenFunc get_image_gen_func(std::optional<core::settings::ImageProvider> provider);

}  // namespace qv::assets
