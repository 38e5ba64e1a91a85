/*
 * Asks a provider for its models and returns their ids or names in the order received. Each
 * listing builds its URL and key header, sends them through get, lets raise_for_listing_status
 * throw on an error status, and only then reads the body. A body that isn't JSON, or has another
 * shape, gives no entries instead of an error. The OpenAI-compatible listing hands Together
 * addresses to the Together one, whose answer may have a different shape.
 */
#include "ai/discovery/model_listings.hpp"

#include <nlohmann/json.hpp>

#include "ai/config/base_url.hpp"
#include "json/json_fwd.hpp"
#include "ai/discovery/model_availability_error.hpp"
#include "core/net/http_client.hpp"
#include "util/utf8.hpp"
#include "web/url_decode.hpp"
#include "json/parse.hpp"

namespace qv::ai {

namespace net = core::net;

namespace {

// Only a call without an answer throws here. An answer with status 401 or 500 is returned like any
// other, so callers must run raise_for_listing_status before they read the body.
net::HttpResponse get(const std::string& url, std::vector<std::pair<std::string, std::string>> headers,
                      const std::string& provider, const std::optional<std::string>& pinned_address = std::nullopt) {
  net::HttpRequest request;
  request.url = url;
  request.headers = std::move(headers);
  request.pinned_address = pinned_address;
  try {
    return net::http_request(request);
  } catch (const net::HttpClientError& e) {
    throw ModelAvailabilityError::unreachable(provider, url, e);
  }
}

Json json_of(const net::HttpResponse& r) { return qv::json::parse_or_discarded(r.body); }

// Drops anything but non-empty text, which lets callers pass a null for an entry that has no id.
void add_id(std::vector<std::string>& ids, const Json& v) {
  if (v.is_string() && !v.get<std::string>().empty()) ids.push_back(v.get<std::string>());
}

}  // namespace

std::vector<std::string> list_available_openai_compatible_models(const std::string& url, const std::string& api_key,
                                                                 const std::optional<std::string>& pinned_address) {
  const std::string base = config::normalize_openai_compatible_base_url(url);
  const std::string lower = util::utf8::ascii_lower(base);
  // The search uses the lower-case copy so that "API.Together.xyz" is found too, while the call
  // gets `base` itself, as a URL path can depend on case.
  if (lower.find("api.together.xyz") != std::string::npos || lower.find("api.together.ai") != std::string::npos) {
    return list_available_together_models(base, api_key, pinned_address);
  }
  std::string key = util::utf8::strip(api_key);
  // A blank key still sends a complete header, "Bearer EMPTY", for servers that ask for no real
  // key.
  if (key.empty()) key = "EMPTY";
  const auto response = get(base + "/models", {{"Authorization", "Bearer " + key}}, "OpenAI-compatible provider", pinned_address);
  raise_for_listing_status(response, "OpenAI-compatible provider");
  const Json data = json_of(response);
  std::vector<std::string> ids;
  if (data.is_object() && data.value("data", Json()).is_array())
    for (const auto& m : data["data"]) add_id(ids, m.is_object() ? m.value("id", Json()) : Json());
  return ids;
}

std::vector<std::string> list_available_together_models(const std::string& base_url, const std::string& api_key,
                                                        const std::optional<std::string>& pinned_address) {
  std::string base = base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const auto response =
      get(base + "/models", {{"Authorization", "Bearer " + util::utf8::strip(api_key)}}, "Together", pinned_address);
  raise_for_listing_status(response, "Together");
  const Json data = json_of(response);
  // Accepts a bare array or an object with a `data` array. The pointer leads into `data`, which
  // must outlive the loop below.
  const Json* items = data.is_array() ? &data : (data.is_object() && data.value("data", Json()).is_array() ? &data["data"] : nullptr);
  std::vector<std::string> ids;
  if (!items) return ids;
  for (const auto& item : *items) {
    if (item.is_string()) add_id(ids, item);
    else if (item.is_object()) {
      const Json& id = item.value("id", Json());
      // An object without a usable id is listed by its name: {"id": "", "name": "m"} adds "m".
      add_id(ids, id.is_string() && !id.get<std::string>().empty() ? id : item.value("name", Json()));
    }
  }
  return ids;
}

std::vector<std::string> list_available_anthropic_models(const std::string& api_key) {
  const std::string base = net::service_base_url(net::ANTHROPIC_API, "https://api.anthropic.com");
  const auto response =
      get(base + "/v1/models?limit=50", {{"x-api-key", api_key}, {"anthropic-version", "2023-06-01"}}, "Anthropic");
  raise_for_listing_status(response, "Anthropic");
  const Json data = json_of(response);
  std::vector<std::string> ids;
  // The is_object test comes first because value() throws on other JSON types, and a discarded
  // body is one of them.
  if (data.is_object() && data.value("data", Json()).is_array())
    for (const auto& m : data["data"]) add_id(ids, m.is_object() ? m.value("id", Json()) : Json());
  return ids;
}

// Follows nextPageToken from page to page and gathers all names in one list, unedited. An error
// status on a later page throws and loses the names gathered so far, while an unreadable page just
// ends the loop and keeps them.
std::vector<std::string> list_available_google_models(const std::string& api_key) {
  const std::string base = net::service_base_url(net::GOOGLE_API_FOR_LISTING, "https://generativelanguage.googleapis.com");
  std::vector<std::string> names;
  std::string page;
  for (int pages = 0; pages < 1000; ++pages) {  // bounded: a provider that never ends its pages
    std::string url = base + "/v1beta/models?pageSize=50";
    // The token is the provider's own text and may hold characters such as '&' or '+' that would
    // change the query if not encoded.
    if (!page.empty()) url += "&pageToken=" + web::form_urlencode(page);
    // The key travels in a header, so that it appears in no URL and no log line.
    const auto response = get(url, {{"x-goog-api-key", api_key}}, "Google");
    raise_for_listing_status(response, "Google");
    const Json data = json_of(response);
    if (!data.is_object()) break;
    if (data.value("models", Json()).is_array())
      for (const auto& m : data["models"]) add_id(names, m.is_object() ? m.value("name", Json()) : Json());
    const Json& next = data.value("nextPageToken", Json());
    // The last page has no token or an empty one; going on with an empty one would ask for the
    // first page again.
    if (!next.is_string() || next.get<std::string>().empty()) break;
    page = next.get<std::string>();
  }
  return names;
}

}  // namespace qv::ai
