/*
 * Sends one query to the outside search service chosen in the settings and turns its JSON reply
 * into uniform hits or a prompt block. search_web cleans the query, settles limit and provider,
 * then picks one per-service function. That function builds a request, sends it through call,
 * finds the result array with list_at and maps the service's field names with read_hits. Failures
 * travel up as exceptions: search_web logs and rethrows them, while get_web_search_context turns
 * them into an empty block.
 */
#include "ai/web_search/web_search.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "ai/web_search/web_search_route.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/url_decode.hpp"
#include "json/parse.hpp"

namespace qv::ai {

namespace net = core::net;
using core::settings::WebSearchProvider;

namespace {

constexpr auto kSearchTimeout = std::chrono::seconds(15);

// A setting that is unset or holds only white space counts as missing. The search functions call
// this while building the request, so a missing key ends in a 400 before any network traffic.
std::string required_setting(std::string_view name) {
  std::string v = util::utf8::strip(core::settings::get(name).value_or(""));
  if (v.empty()) throw web::HttpError(400, std::string(name) + " is not configured");
  return v;
}

// Takes the request by value because it adds the timeouts and headers to its own copy. A status of
// 400 or more is rethrown with the same status and at most the first 500 characters of the reply.
// A reply that parses but is no object becomes an empty one, so list_at finds nothing and the
// search ends with no hits instead of an error.
Json call(net::HttpRequest request) {
  request.timeout = kSearchTimeout;
  request.connect_timeout = kSearchTimeout;
  request.headers.emplace_back("User-Agent", "Quorvalen/1.0");
  if (!request.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  const net::HttpResponse response = net::http_request(request);
  if (response.status >= 400) {
    throw web::HttpError(static_cast<int>(response.status),
                         "Web search request failed: " + util::utf8::prefix(response.body, 500));
  }
  Json body = qv::json::parse(response.body);  // unreadable JSON is a failure of the search
  return body.is_object() ? body : Json::object();
}

std::string query_string(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out;
  // An empty output marks the first pair, which picks the separator: q=cats and format=json give
  // "?q=cats&format=json".
  for (const auto& [k, v] : params) out += (out.empty() ? "?" : "&") + web::form_urlencode(k) + "=" + web::form_urlencode(v);
  return out;
}

// Walks the keys from the outermost inwards and gives the empty list as soon as one is missing or
// the end is no array. The result refers into body, so it must not outlive it. The callers pass a
// temporary from call, which lasts until the surrounding read_hits call has returned.
const Json& list_at(const Json& body, std::initializer_list<const char*> path) {
  static const Json empty = Json::array();
  const Json* node = &body;
  for (const char* key : path) {
    if (!node->is_object() || !node->contains(key)) return empty;
    node = &(*node)[key];
  }
  return node->is_array() ? *node : empty;
}

// How one service names its fields. The snippet is a function because a service may need to choose
// between several fields.
struct Fields {
  const char* title;
  const char* url;
  std::function<Json(const Json&)> snippet;
};

// The limit counts the items looked at, not the hits kept: with a limit of 5 and two untitled
// items among the first five, three hits come back even if a sixth item exists.
std::vector<WebSearchResult> read_hits(const Json& items, int limit, const Fields& f) {
  std::vector<WebSearchResult> out;
  for (std::size_t i = 0; i < items.size() && i < static_cast<std::size_t>(limit); ++i) {
    const Json& item = items[i];
    if (!item.is_object()) continue;
    WebSearchResult r{clean_search_value(item.value(f.title, Json())), "", clean_search_value(f.snippet(item))};
    const Json& url = item.value(f.url, Json());
    // The address skips the cleaning given to title and snippet, since decoding references in it
    // could change where it points. A missing or null one becomes "" and drops the hit below.
    r.url = url.is_string() ? url.get<std::string>() : (url.is_null() ? "" : url.dump());
    if (r.title.empty() || r.url.empty()) continue;
    out.push_back(std::move(r));
  }
  return out;
}

// The returned function holds only the pointer, so the name must outlive it; the callers pass
// string literals.
auto field(const char* name) {
  return [name](const Json& item) { return item.value(name, Json()); };
}

// The limit is not part of this request, so read_hits alone cuts the list down.
std::vector<WebSearchResult> search_searxng(const std::string& query, int limit) {
  const std::string url = searxng_search_url(required_setting("SEARXNG_BASE_URL"));
  // The configured address may carry a user name and password, which must not reach the log.
  spdlog::info("Web search through SearXNG at {}", redact_url_credentials(url));
  net::HttpRequest request;
  request.url = url + query_string({{"q", query}, {"format", "json"}});
  return read_hits(list_at(call(request), {"results"}), limit, {"title", "url", field("content")});
}

std::vector<WebSearchResult> search_tavily(const std::string& query, int limit) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = net::service_base_url(net::TAVILY_API, "https://api.tavily.com") + "/search";
  request.headers = {{"Authorization", "Bearer " + required_setting("TAVILY_API_KEY")}};
  request.body = Json{{"query", query}, {"max_results", limit}, {"search_depth", "basic"}}.dump();
  return read_hits(list_at(call(request), {"results"}), limit, {"title", "url", field("content")});
}

std::vector<WebSearchResult> search_exa(const std::string& query, int limit) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = net::service_base_url(net::EXA_API, "https://api.exa.ai") + "/search";
  request.headers = {{"x-api-key", required_setting("EXA_API_KEY")}};
  request.body = Json{{"query", query}, {"numResults", limit}, {"contents", {{"highlights", true}}}}.dump();
  // Tries highlights, then summary, then text. Highlights "a" and "b" give "a b"; an empty array
  // falls through to the summary. The summary is looked up with contains first because indexing a
  // const object with a missing key is undefined.
  auto snippet = [](const Json& item) -> Json {
    const Json& highlights = item.value("highlights", Json());
    if (highlights.is_array() && !highlights.empty()) {
      std::string joined;
      for (const auto& h : highlights) joined += (joined.empty() ? "" : " ") + (h.is_string() ? h.get<std::string>() : h.dump());
      return joined;
    }
    if (item.contains("summary") && !item["summary"].is_null()) return item["summary"];
    return item.value("text", Json());
  };
  return read_hits(list_at(call(request), {"results"}), limit, {"title", "url", snippet});
}

std::vector<WebSearchResult> search_brave(const std::string& query, int limit) {
  net::HttpRequest request;
  request.url = net::service_base_url(net::BRAVE_SEARCH_API, "https://api.search.brave.com") + "/res/v1/web/search" +
                query_string({{"q", query}, {"count", std::to_string(limit)}});
  request.headers = {{"X-Subscription-Token", required_setting("BRAVE_SEARCH_API_KEY")}};
  // The hits sit one level deeper here, in "results" inside "web".
  return read_hits(list_at(call(request), {"web", "results"}), limit, {"title", "url", field("description")});
}

std::vector<WebSearchResult> search_serper(const std::string& query, int limit) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = net::service_base_url(net::SERPER_API, "https://google.serper.dev") + "/search";
  request.headers = {{"X-API-KEY", required_setting("SERPER_API_KEY")}};
  request.body = Json{{"q", query}, {"num", limit}}.dump();
  return read_hits(list_at(call(request), {"organic"}), limit, {"title", "link", field("snippet")});
}

}  // namespace

// Traced for "host/sx/?a=1#b": the fragment goes, then the query, then the trailing slash, leaving
// "host/sx", and the result is "host/sx/search". A path that already ends in "/search" is not
// extended again.
std::string searxng_search_url(std::string_view base_url) {
  std::string url(base_url);
  url = url.substr(0, url.find('#'));
  url = url.substr(0, url.find('?'));
  if (auto semi = url.find(';', url.find("//") == std::string::npos ? 0 : url.find("//") + 2); semi != std::string::npos)
    url = url.substr(0, semi);  // path parameters
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.ends_with("/search")) url += "/search";
  return url;
}

std::string redact_url_credentials(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto authority_start = scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", authority_start);
  const std::string_view authority = url.substr(authority_start, authority_end - authority_start);
  // The last "@" ends the credentials, so a password containing a raw "@" is hidden whole:
  // "u:p@q@host" becomes "***:***@host". The search is confined to the authority, so an "@" in the
  // path does not count.
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority_start)) + "***:***@" + std::string(authority.substr(at + 1)) +
         std::string(authority_end == std::string_view::npos ? "" : url.substr(authority_end));
}

std::vector<WebSearchResult> search_web(std::string_view raw_query, std::optional<int> max_results) {
  const std::string query = clean_search_text(raw_query);
  // Tested before the provider is resolved, so an empty query gives no hits, not a 400, even when
  // no outside service is selected.
  if (query.empty()) {
    spdlog::info("Web search skipped because the query is empty");
    return {};
  }
  // A limit passed by the caller is clamped too: 50 becomes 10 and 0 becomes 1.
  const int limit = clamp_web_search_results(max_results ? *max_results : get_web_search_max_results());
  const auto provider = resolve_external_web_search_provider();
  if (!provider) throw web::HttpError(400, "Web search is disabled unless an external provider is selected");
  const std::string name(core::settings::value(*provider));
  const std::string shown = util::utf8::prefix(query, 200);
  spdlog::info("Web search with {} (up to {} results): {}", name, limit, shown);
  const auto started = std::chrono::steady_clock::now();
  std::vector<WebSearchResult> results;
  try {
    switch (*provider) {
      case WebSearchProvider::SEARXNG: results = search_searxng(query, limit); break;
      case WebSearchProvider::TAVILY: results = search_tavily(query, limit); break;
      case WebSearchProvider::EXA: results = search_exa(query, limit); break;
      case WebSearchProvider::BRAVE: results = search_brave(query, limit); break;
      case WebSearchProvider::SERPER: results = search_serper(query, limit); break;
      // AUTO and NATIVE do not get here, because resolve_external_web_search_provider returns no
      // value for them.
      default: break;
    }
  } catch (const std::exception& e) {
    spdlog::error("Web search with {} failed for \"{}\": {}", name, shown, e.what());
    throw;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  spdlog::info("Web search with {} returned {} results in {} ms", name, results.size(), ms);
  // The list is joined only when debug logging is on.
  if (spdlog::should_log(spdlog::level::debug)) {
    std::string urls;
    for (const auto& r : results) urls += (urls.empty() ? "" : ", ") + r.url;
    spdlog::debug("Web search result URLs: {}", urls);
  }
  return results;
}

std::string get_web_search_context(std::string_view query) {
  std::string block;
  try {
    // Stays inside the try because reading the settings can throw as well as the search itself.
    block = format_web_search_context(search_web(query, get_web_search_max_results()));
  } catch (...) {
    spdlog::warn("Continuing without external web search context");
    return "";
  }
  if (block.empty()) spdlog::warn("External web search returned no usable context");
  return block;
}

}  // namespace qv::ai
