#include "server/slide_asset_wiring.hpp"

#include "assets/images/image_generation_service.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "generation/assets/slide_asset_services.hpp"

namespace qv::server {

void install_slide_asset_services() {
  generation::set_slide_asset_services_factory([] {
    // Made in the owner's context, so the images land in the owner's folder; one service per
    // run reads the image settings once, as a run expects.
    auto service = std::make_shared<assets::ImageGenerationService>(core::get_images_directory());
    generation::SlideAssetServices services;
    services.generate_image = [service](const std::string& prompt) -> generation::ImageOutcome {
      assets::ImagePrompt request;
      request.prompt = prompt;
      auto result = service->generate_image(request);
      if (auto* url = std::get_if<std::string>(&result)) return *url;
      return std::get<core::db::ImageAsset>(std::move(result));
    };
    return services;
  });
}

}  // namespace qv::server
