/*
 * Asks Pexels or Pixabay for photos and reduces the JSON answer to URLs. Both searches take the
 * same path: pick the key, build a request, fetch it with a size cap, map the status to an
 * HttpError, then pass the body through parse_answer, urls_in and shaped. They differ in where the
 * key travels, how many results may be requested and which JSON fields hold the URL.
 */
#include "assets/images/stock_photo_search.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "assets/images/image_source_http.hpp"
#include "json/json_fwd.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/url_decode.hpp"
#include "json/parse.hpp"

namespace qv::assets {

namespace net = core::net;

namespace {

// A search answer lists URLs; a few MB is far more than any real page of results.
constexpr std::size_t kMaxSearchAnswerBytes = 16u * 1024 * 1024;
constexpr auto kSearchTimeout = std::chrono::seconds(20);

// A given key wins even when it is blank; the setting is read only for nullopt.
std::string stock_key(const std::optional<std::string>& given, const char* setting) {
  return util::utf8::strip(given ? *given : core::settings::get(setting).value_or(""));
}

// Keeps characters such as & in a prompt or key from being read as URL syntax.
std::string query_value(std::string_view text) { return web::percent_encode(text, ""); }

// The URLs found at `photo[first][second]`, entries without one skipped.
std::vector<std::string> urls_in(const Json& body, const char* list, std::initializer_list<const char*> path, int limit) {
  std::vector<std::string> urls;
  if (!body.is_object() || !body.contains(list) || !body[list].is_array()) return urls;
  for (const auto& item : body[list]) {
    const Json* at = &item;
    // Steps down by pointer, without copying the item. The const operator[] is undefined for a
    // missing key in nlohmann::json, so contains has to come first.
    for (const char* key : path) {
      if (!at->is_object() || !at->contains(key)) {
        at = nullptr;
        break;
      }
      at = &(*at)[key];
    }
    if (at && at->is_string() && !at->get<std::string>().empty()) urls.push_back(at->get<std::string>());
  }
  // The service may send more than was wanted: a Pixabay search with limit 2 asks for 3, and the
  // third is cut here. A limit of 0 or less still keeps one URL.
  if (static_cast<int>(urls.size()) > std::max(limit, 1)) urls.resize(std::max(limit, 1));
  return urls;
}

// The limit, not the number of hits, picks the form: limit 5 with one hit is still a list.
StockPhotos shaped(std::vector<std::string> urls, int limit) {
  if (limit <= 1) return urls.empty() ? std::string() : urls.front();
  return urls;
}

// A 200 answer that is not JSON becomes a 502 here.
Json parse_answer(const net::HttpResponse& response, const char* source) {
  Json body = qv::json::parse_or_discarded(response.body);
  if (body.is_discarded()) throw web::HttpError(502, std::string(source) + " request failed: " + answer_text(response));
  return body;
}

}  // namespace

// Fetches a single page of at most 80 photos, so limit 100 yields 80 at best. Without a key the
// request goes out with no Authorization header, and the service's refusal becomes the 401.
StockPhotos get_image_from_pexels(const std::string& prompt, const std::optional<std::string>& api_key, int limit) {
  const std::string key = stock_key(api_key, "PEXELS_API_KEY");
  net::HttpRequest http;
  http.url = net::service_base_url(net::PEXELS_API, "https://api.pexels.com") + "/v1/search?query=" + query_value(prompt) +
             "&per_page=" + std::to_string(std::clamp(limit, 1, 80));
  http.timeout = kSearchTimeout;
  if (!key.empty()) http.headers.emplace_back("Authorization", key);
  const net::HttpResponse response = fetch_capped(http, kMaxSearchAnswerBytes);
  if (response.status == 401 || response.status == 403) throw web::HttpError(401, "Invalid Pexels API key");
  if (response.status != 200) throw web::HttpError(502, "Pexels request failed: " + answer_text(response));
  return shaped(urls_in(parse_answer(response, "Pexels"), "photos", {"src", "large"}, limit), limit);
}

// The prompt is shortened before it is encoded, so the cut cannot split a percent escape. The page
// size is held between 3 and 200: limit 1 asks for 3 and returns the first.
StockPhotos get_image_from_pixabay(const std::string& prompt, const std::optional<std::string>& api_key, int limit) {
  const std::string key = stock_key(api_key, "PIXABAY_API_KEY");
  net::HttpRequest http;
  // Pixabay takes its key only as a query parameter; this URL is never logged.
  http.url = net::service_base_url(net::PIXABAY_API, "https://pixabay.com") + "/api/?key=" + query_value(key) +
             "&q=" + query_value(util::utf8::prefix(prompt, 99)) + "&image_type=photo&per_page=" +
             std::to_string(std::clamp(limit, 3, 200));
  http.timeout = kSearchTimeout;
  const net::HttpResponse response = fetch_capped(http, kMaxSearchAnswerBytes);
  const std::string text = answer_text(response);
  if (response.status == 401 || response.status == 403) throw web::HttpError(401, "Invalid Pixabay API key: " + text);
  if (response.status == 400) {
    // A 400 may concern the key or the query, and only its text tells them apart. Lower-casing
    // lets "Invalid API KEY" match too.
    if (util::utf8::ascii_lower(text).find("api key") != std::string::npos)
      throw web::HttpError(401, "Invalid Pixabay API key: " + text);
    throw web::HttpError(400, "Pixabay request invalid: " + text);
  }
  if (response.status != 200) throw web::HttpError(502, "Pixabay request failed: " + text);
  return shaped(urls_in(parse_answer(response, "Pixabay"), "hits", {"largeImageURL"}, limit), limit);
}

// The variant has two alternatives, so once the list is ruled out std::get cannot throw.
std::vector<std::string> stock_photo_list(const StockPhotos& photos) {
  if (const auto* list = std::get_if<std::vector<std::string>>(&photos)) return *list;
  const auto& one = std::get<std::string>(photos);
  return one.empty() ? std::vector<std::string>{} : std::vector<std::string>{one};
}

}  // namespace qv::assets
