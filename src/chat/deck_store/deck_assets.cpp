/*
 * Turns a prompt or a query into one URL that a slide can show, leaving the generation and the
 * search to the replaceable deck services. The icon search first settles a weight from the deck's
 * layout catalogue, and a result that brings no picture ends in a placeholder URL.
 */
#include "chat/deck_store/deck_assets.hpp"

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_services.hpp"
#include "chat/deck_store/layout_catalog_lookup.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/db/table.hpp"
#include "slides/icon_weight.hpp"

namespace qv::chat {

std::string generate_image(PresentationChatMemoryLayer& store, const std::string& prompt) {
  GeneratedImage image = DECK_STORE_SERVICES().generate_image(prompt);
  // A result that carries both an asset and a URL is answered by its asset.
  if (image.asset) {
    core::db::Table<core::db::ImageAsset>::insert(store.session(), *image.asset);
    store.session().commit();
    return core::filesystem_image_path_to_app_data_url(image.asset->path);
  }
  return core::normalize_slide_asset_url(image.url.value_or(PLACEHOLDER_IMAGE_URL));
}

std::string generate_icon(PresentationChatMemoryLayer& store, const std::string& query) {
  const auto presentation = store.get_presentation();
  const std::string weight = presentation_icon_weight(store, presentation ? &*presentation : nullptr);
  const auto hits = DECK_STORE_SERVICES().search_icons(query, 1, weight);
  return core::normalize_slide_asset_url(hits.empty() ? std::string(PLACEHOLDER_ICON_URL) : hits.front());
}

std::string presentation_icon_weight(const PresentationChatMemoryLayer& store,
                                     const core::db::PresentationModel* presentation) {
  // Declared outside the branch because the pointer set below refers into it and must stay valid
  // through the catalogue lookup.
  std::optional<core::db::PresentationModel> loaded;
  if (!presentation) {
    loaded = store.get_presentation();
    presentation = loaded ? &*loaded : nullptr;
  }
  auto catalog = get_layout_model(store.session(), presentation);
  return catalog ? catalog->icon_weight : std::string(slides::DEFAULT_ICON_WEIGHT);
}

}  // namespace qv::chat
