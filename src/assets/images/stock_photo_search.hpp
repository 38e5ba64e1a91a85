#pragma once
// Stock photo searches (Pexels, Pixabay). Photos stay remote: the answer is their URLs.
// Addresses: https://api.pexels.com and https://pixabay.com, replaceable through
// PEXELS_API_BASE_URL and PIXABAY_API_BASE_URL.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::assets {

// `limit` of 1 or less: one URL ("" when nothing was found); more: a list of at most `limit`.
using StockPhotos = std::variant<std::string, std::vector<std::string>>;

// The key is `api_key`, else PEXELS_API_KEY / PIXABAY_API_KEY, trimmed. Refusals are
// web::HttpError: Pexels 401/403 -> 401 "Invalid Pexels API key", other statuses -> 502
// "Pexels request failed: <body>"; Pixabay 401/403 (and 400 that names the API key) -> 401
// "Invalid Pixabay API key: <body>", other 400 -> 400 "Pixabay request invalid: <body>", other
// statuses -> 502 "Pixabay request failed: <body>". A failed transfer throws
// core::net::HttpClientError.
StockPhotos get_image_from_pexels(const std::string& prompt, const std::optional<std::string>& api_key = std::nullopt,
                                  int limit = 1);
StockPhotos get_image_from_pixabay(const std::string& prompt, const std::optional<std::string>& api_key = std::nullopt,
                                   int limit = 1);

// The result as a list: a single URL becomes one item, an empty one none.
std::vector<std::string> stock_photo_list(const StockPhotos& photos);

}  // namespace qv::assets
