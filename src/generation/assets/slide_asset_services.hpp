#pragma once
// What the asset fill-in needs from the image service and the icon search, and nothing more:
// one image for a prompt, and icon URLs for a query. The assembly plugs the real services in
// through the factory before anything serves, and refuses to start without them; a process
// that wants no requests (a test) installs placeholder_slide_asset_services itself.
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/db/models/asset_models.hpp"

namespace qv::generation {

inline constexpr std::string_view PLACEHOLDER_IMAGE_URL = "/static/images/placeholder.jpg";
inline constexpr std::string_view PLACEHOLDER_ICON_URL = "/static/icons/placeholder.svg";

// A URL (web, /app_data/ or /static/ path) or a new image file as an unsaved row.
using ImageOutcome = std::variant<std::string, core::db::ImageAsset>;

struct SlideAssetServices {
  // Throws web::HttpError with a safe detail when the provider fails.
  std::function<ImageOutcome(const std::string& prompt)> generate_image;
  // URLs of the best matches, at most `limit`; an empty list when nothing is found. Never throws.
  std::function<std::vector<std::string>(const std::string& query, int limit, const std::string& weight)> search_icons;
};

// Called once per run, in the owner's context: services bound to the owner's images folder.
using SlideAssetServicesFactory = std::function<SlideAssetServices()>;

void set_slide_asset_services_factory(SlideAssetServicesFactory factory);
bool slide_asset_services_installed();
// The installed factory's services. std::logic_error when none is installed, or when it leaves
// a service out: a wiring fault, not a reason to hand out placeholders.
SlideAssetServices make_slide_asset_services();

// The placeholder image for every prompt and no icon hits.
SlideAssetServices placeholder_slide_asset_services();

}  // namespace qv::generation
