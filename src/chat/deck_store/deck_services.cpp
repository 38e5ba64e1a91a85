#include "chat/deck_store/deck_services.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "generation/documents/documents_loader.hpp"
#include "generation/outline/deck_title.hpp"
#include "generation/smart_slide/smart_html_store.hpp"
#include "generation/smart_slide/smart_slide_validation.hpp"
#include "web/http_error.hpp"

namespace qv::chat {
namespace {

// The deck title of a stored outline: the rule presentation generation uses, on the first
// item's content (an item without text content counts as empty).
std::string outline_title(const Json& outline) {
  const Json* slides = outline.is_object() && outline.contains("slides") ? &outline["slides"] : nullptr;
  if (!slides || !slides->is_array() || slides->empty()) return std::string(generation::UNTITLED_PRESENTATION);
  const Json& first = slides->front();
  const bool has_text = first.is_object() && first.contains("content") && first["content"].is_string();
  return generation::deck_title_from_outline_item(has_text ? first["content"].get<std::string>() : std::string());
}

std::string load_with_documents_loader(const std::string& path, const std::optional<std::string>& language,
                                       const std::string& temp_dir) {
  generation::DocumentsLoader loader({path}, language);
  loader.load_documents(std::filesystem::path(temp_dir));
  return loader.documents().empty() ? std::string() : loader.documents().front();
}

// The judgment the records routes answer 422 with, so the model hears the same words and no
// part of its chart scripts goes unsaid; then the Smart slide checks of the generation, whose
// 400 refusal becomes the rejection the store reports.
std::string smart_slide_html_or_rejection(const std::string& html) {
  std::string kept;
  try {
    kept = generation::smart_slide_html_to_store(html);
  } catch (const generation::SmartHtmlNotStored& e) {
    throw SmartHtmlRejected(e.what());
  }
  try {
    return generation::normalize_smart_slide_html(Json(kept));
  } catch (const web::HttpError& e) {
    throw SmartHtmlRejected(e.detail.is_string() ? e.detail.get<std::string>() : std::string(e.what()));
  }
}

}  // namespace

DeckServices default_deck_services() {
  DeckServices s;
  s.generate_image = [](const std::string&) { return GeneratedImage{std::string(PLACEHOLDER_IMAGE_URL), std::nullopt}; };
  s.search_icons = [](const std::string&, int, const std::string&) { return std::vector<std::string>{}; };
  s.normalize_smart_slide_html = smart_slide_html_or_rejection;
  s.fill_new_slide_assets = [](Json&, const Json&, const std::string&, Json&) {
    return std::vector<core::db::ImageAsset>{};
  };
  s.fill_replaced_slide_assets = [](const Json&, Json&, const std::string&, bool, Json&) {
    return std::vector<core::db::ImageAsset>{};
  };
  s.presentation_title_from_outline = outline_title;
  s.store_generated_outlines = [](const std::string&, const Json&) {};
  s.store_slide_edit = [](const std::string&, std::optional<long long>, const std::string&, const Json&) {};
  s.retrieve_context = [](const std::string&, const std::string&) { return std::string(); };
  s.load_document_text = load_with_documents_loader;
  return s;
}

DeckServices& DECK_STORE_SERVICES() {
  static DeckServices services = default_deck_services();
  return services;
}

}  // namespace qv::chat
