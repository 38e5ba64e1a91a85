#include "generation/assets/slide_asset_services.hpp"

#include <mutex>

namespace qv::generation {

namespace {

std::mutex& factory_mutex() {
  static std::mutex mutex;
  return mutex;
}

SlideAssetServicesFactory& factory() {
  static SlideAssetServicesFactory f;
  return f;
}

}  // namespace

SlideAssetServices placeholder_slide_asset_services() {
  SlideAssetServices services;
  services.generate_image = [](const std::string&) -> ImageOutcome { return std::string(PLACEHOLDER_IMAGE_URL); };
  services.search_icons = [](const std::string&, int, const std::string&) { return std::vector<std::string>{}; };
  return services;
}

void set_slide_asset_services_factory(SlideAssetServicesFactory f) {
  std::lock_guard lock(factory_mutex());
  factory() = std::move(f);
}

SlideAssetServices make_slide_asset_services() {
  SlideAssetServicesFactory f;
  {
    std::lock_guard lock(factory_mutex());
    f = factory();
  }
  SlideAssetServices services = f ? f() : placeholder_slide_asset_services();
  const SlideAssetServices fallback = placeholder_slide_asset_services();
  if (!services.generate_image) services.generate_image = fallback.generate_image;
  if (!services.search_icons) services.search_icons = fallback.search_icons;
  return services;
}

}  // namespace qv::generation
