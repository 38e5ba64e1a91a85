/*
 * Keeps one process-wide factory behind a mutex and builds checked service sets from it. A factory
 * has to be set before the first build, and setting another replaces it for later builds only.
 */
#include "generation/assets/slide_asset_services.hpp"

#include <mutex>
#include <stdexcept>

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

bool slide_asset_services_installed() {
  std::lock_guard lock(factory_mutex());
  return static_cast<bool>(factory());
}

SlideAssetServices make_slide_asset_services() {
  SlideAssetServicesFactory f;
  {
    // The factory is copied under the lock and called after its release, so a slow factory, or one
    // that calls back into these functions, cannot block on this mutex.
    std::lock_guard lock(factory_mutex());
    f = factory();
  }
  if (!f) throw std::logic_error("the slide asset services are not installed");
  SlideAssetServices services = f();
  if (!services.generate_image || !services.search_icons)
    throw std::logic_error("the installed slide asset services leave a service out");
  return services;
}

}  // namespace qv::generation
