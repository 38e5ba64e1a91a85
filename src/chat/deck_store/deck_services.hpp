#pragma once
// What the deck store asks of other parts of the server: image generation, icon search, the
// sanitiser of Smart slide HTML, the asset fill of saved slide content, the deck title rule, the
// deck memory and document text. Each is one replaceable function, so the application plugs the
// real services in at assembly and tests plug in fakes, while the store's code stays the same.
//
// The defaults are what the server answers when a service is switched off: the placeholder
// image, no icon hits, an empty memory; Smart HTML goes through the Smart slide cleaner and checks.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/models/asset_models.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr const char* PLACEHOLDER_IMAGE_URL = "/static/images/placeholder.jpg";
inline constexpr const char* PLACEHOLDER_ICON_URL = "/static/icons/placeholder.svg";

// One generated image: a URL (web, app-data or placeholder), or a file written into the owner's
// images directory, returned as an unsaved image asset row.
struct GeneratedImage {
  std::optional<std::string> url;
  std::optional<core::db::ImageAsset> asset;
};

// The sanitiser refused a fragment; what() is the detail shown to the model.
class SmartHtmlRejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DeckServices {
  // Image generation for a prompt into the current owner's images directory; throws on failure.
  std::function<GeneratedImage(const std::string& prompt)> generate_image;
  // Icon search: up to `limit` icon URLs for the query at the weight; never throws.
  std::function<std::vector<std::string>(const std::string& query, int limit, const std::string& weight)> search_icons;
  // The sanitised Smart slide HTML; throws SmartHtmlRejected.
  std::function<std::string(const std::string& html)> normalize_smart_slide_html;
  // Asset fill of a new slide's content (changed in place) given the slide's tree (null when it
  // has none); returns the image asset rows to store. Warnings (objects with `detail`) appended.
  std::function<std::vector<core::db::ImageAsset>(Json& content, const Json& ui, const std::string& icon_weight,
                                                  Json& warnings)>
      fill_new_slide_assets;
  // Asset fill of replacing content, reusing the old content's URLs for unchanged prompts.
  std::function<std::vector<core::db::ImageAsset>(const Json& old_content, Json& new_content,
                                                  const std::string& icon_weight, bool template_mode, Json& warnings)>
      fill_replaced_slide_assets;
  // The deck title derived from an outline ({slides: [{content}]}).
  std::function<std::string(const Json& outline)> presentation_title_from_outline;
  // Deck memory writes and reads (never throw; off by default).
  std::function<void(const std::string& presentation_id, const Json& outline)> store_generated_outlines;
  std::function<void(const std::string& presentation_id, std::optional<long long> slide_index,
                     const std::string& edit_prompt, const Json& edited_content)>
      store_slide_edit;
  std::function<std::string(const std::string& presentation_id, const std::string& query)> retrieve_context;
  // The text of one uploaded document (a path inside the owner's temporary tree, already
  // resolved), parsed with scratch space in `temp_dir`; throws with a readable message.
  std::function<std::string(const std::string& path, const std::optional<std::string>& language,
                            const std::string& temp_dir)>
      load_document_text;
};

// The services in effect for every deck store of the process; the assembly replaces members.
DeckServices& DECK_STORE_SERVICES();
// The defaults described above.
DeckServices default_deck_services();

// Sets the process-wide services for a scope and restores the previous ones (tests).
class ScopedDeckServices {
 public:
  explicit ScopedDeckServices(DeckServices services) : saved_(DECK_STORE_SERVICES()) {
    DECK_STORE_SERVICES() = std::move(services);
  }
  ~ScopedDeckServices() { DECK_STORE_SERVICES() = std::move(saved_); }
  ScopedDeckServices(const ScopedDeckServices&) = delete;
  ScopedDeckServices& operator=(const ScopedDeckServices&) = delete;

 private:
  DeckServices saved_;
};

}  // namespace qv::chat
