#include "server/slide_asset_wiring.hpp"

#include <memory>

#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "assets/icons/icon_finder_service.hpp"
#include "assets/images/image_generation_service.hpp"
#include "chat/deck_store/deck_services.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "generation/assets/slide_asset_fill.hpp"
#include "generation/assets/slide_asset_services.hpp"

namespace qv::server {

namespace {

// One image for a prompt from a service made in the owner's context (so the file lands in the
// owner's folder); a service reads the image settings once, as one run or edit expects.
generation::ImageOutcome generate_with(const assets::ImageGenerationService& service, const std::string& prompt) {
  assets::ImagePrompt request;
  request.prompt = prompt;
  auto result = service.generate_image(request);
  if (auto* url = std::get_if<std::string>(&result)) return *url;
  return std::get<core::db::ImageAsset>(std::move(result));
}

std::vector<std::string> find_icons(const std::string& query, int limit, const std::string& weight) {
  return assets::ICON_FINDER_SERVICE().search_icons(query, limit, weight);
}

void append_warnings(const generation::ImageWarnings& from, Json& to) {
  if (!to.is_array()) to = Json::array();
  for (auto& w : from.items()) to.push_back(std::move(w));
}

}  // namespace

void install_slide_asset_services() {
  generation::set_slide_asset_services_factory([] {
    auto service = std::make_shared<assets::ImageGenerationService>(core::get_images_directory());
    generation::SlideAssetServices services;
    services.generate_image = [service](const std::string& prompt) { return generate_with(*service, prompt); };
    services.search_icons = find_icons;
    return services;
  });

  // The chat's deck edits: the same image service, and generation's asset fill of slide content
  // (a failed image becomes the placeholder with a warning, as an edit expects).
  chat::DeckServices& deck = chat::DECK_STORE_SERVICES();
  deck.generate_image = [](const std::string& prompt) {
    assets::ImageGenerationService service(core::get_images_directory());
    chat::GeneratedImage out;
    auto result = generate_with(service, prompt);
    if (auto* url = std::get_if<std::string>(&result)) out.url = *url;
    else out.asset = std::get<core::db::ImageAsset>(std::move(result));
    return out;
  };
  deck.search_icons = find_icons;
  // The deck memory: best effort, off unless its start gate passed.
  deck.store_generated_outlines = [](const std::string& presentation_id, const Json& outline) {
    ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_generated_outlines(presentation_id, &outline);
  };
  deck.store_slide_edit = [](const std::string& presentation_id, std::optional<long long> slide_index,
                             const std::string& edit_prompt, const Json& edited_content) {
    ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_slide_edit(presentation_id, slide_index, edit_prompt, edited_content);
  };
  deck.retrieve_context = [](const std::string& presentation_id, const std::string& query) {
    return ai::MEM0_PRESENTATION_MEMORY_SERVICE().retrieve_context(presentation_id, query);
  };
  deck.fill_new_slide_assets = [](Json& content, const Json& ui, const std::string& icon_weight, Json& warnings) {
    generation::ImageWarnings collected;
    auto rows = generation::process_slide_and_fetch_assets(generation::make_slide_asset_services(), content, ui,
                                                           nullptr, Json(icon_weight), true, &collected);
    append_warnings(collected, warnings);
    return rows;
  };
  deck.fill_replaced_slide_assets = [](const Json& old_content, Json& new_content, const std::string& icon_weight,
                                       bool template_mode, Json& warnings) {
    generation::ImageWarnings collected;
    auto rows = generation::process_old_and_new_slides_and_fetch_assets(
        generation::make_slide_asset_services(), old_content, new_content, Json(icon_weight), template_mode, true,
        &collected);
    append_warnings(collected, warnings);
    return rows;
  };
}

}  // namespace qv::server
