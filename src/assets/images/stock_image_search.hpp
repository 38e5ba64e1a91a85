#pragma once
// The stock photo search that the image route offers: the source the caller names (or the one
// the deployment uses), the caller's key or the configured one, and, on request, a check that
// the key works before the search.
#include <optional>
#include <string>
#include <vector>

namespace qv::assets {

// The text the front end shows in place of a stored key; sent back, it counts as no key.
inline constexpr std::string_view REDACTED_SECRET_PLACEHOLDER = "__configured__";

struct StockImageSearch {
  std::string query;
  int limit = 12;
  std::optional<std::string> provider;  // "pexels" (also "pexel", "pixel", "pixels") or "pixabay"
  bool strict_api_key = false;          // refuse without a key; prove a Pexels key first
  std::optional<std::string> header_api_key;
};

// Photo URLs. Throws web::HttpError 400 for an unknown provider, 401 for a missing key under
// strict_api_key, and the searches' own errors unchanged.
std::vector<std::string> search_stock_images(const StockImageSearch& search);

}  // namespace qv::assets
