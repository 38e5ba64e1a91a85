/*
 * Runs a stock photo search in a fixed order: settle the provider, check the image settings, pick
 * the key, prove it if asked, then search and flatten the result to a list. Provider and key are
 * settled here once, so the search functions get final values.
 */
#include "assets/images/stock_image_search.hpp"

#include "assets/images/image_generation_service.hpp"
#include "assets/images/stock_photo_search.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/settings/image_provider_selection.hpp"
#include "core/settings/settings.hpp"
#include "util/crypto.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::assets {

namespace {

// Aliases are mapped before the check, so " Pixel " ends as "pexels". A missing or blank name
// takes the configured provider instead of failing.
std::string chosen_provider(const std::optional<std::string>& given) {
  std::string provider = util::utf8::ascii_lower(util::utf8::strip(given.value_or("")));
  if (provider == "pexel" || provider == "pixel" || provider == "pixels") provider = "pexels";
  if (provider.empty()) return core::settings::is_pixabay_selected() ? "pixabay" : "pexels";
  if (provider != "pexels" && provider != "pixabay") throw web::HttpError(400, "provider must be either 'pexels' or 'pixabay'");
  return provider;
}

std::string chosen_key(const std::optional<std::string>& header, const std::string& provider) {
  if (header) {
    const std::string given = util::utf8::strip(*header);
    // A blank header or the placeholder falls through to the stored key.
    if (!given.empty() && given != REDACTED_SECRET_PLACEHOLDER) return given;
  }
  return util::utf8::strip(core::settings::get(provider == "pexels" ? "PEXELS_API_KEY" : "PIXABAY_API_KEY").value_or(""));
}

}  // namespace

std::vector<std::string> search_stock_images(const StockImageSearch& search) {
  const std::string provider = chosen_provider(search.provider);
  // Built for its check of IMAGE_PROVIDER: a value outside the list fails the search too.
  const ImageGenerationService service(core::get_images_directory());
  (void)service;

  // Passed on even when empty: an optional holding "" keeps stock_key from reading the setting
  // again.
  const std::string key = chosen_key(search.header_api_key, provider);
  if (search.strict_api_key && key.empty())
    throw web::HttpError(401, provider == "pexels" ? "Pexels API key is required" : "Pixabay API key is required");
  if (provider == "pexels") {
    // The probe's result is dropped; what counts is the 401 it throws for a refused key. Pixabay
    // has no such step, so there a bad key shows in the search itself.
    if (search.strict_api_key) {
      // A search no one makes, to learn whether the key is accepted before answering.
      const std::string probe = "__quorvalen_auth_check_" + util::crypto::hex_encode(util::crypto::random_bytes(16));
      (void)get_image_from_pexels(probe, key, 1);
    }
    return stock_photo_list(get_image_from_pexels(search.query, key, search.limit));
  }
  return stock_photo_list(get_image_from_pixabay(search.query, key, search.limit));
}

}  // namespace qv::assets
