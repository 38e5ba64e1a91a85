/*
 * Reads the Community gallery over HTTP and returns its answers as JSON objects. The list and the
 * single-presentation call both go through gallery_get, which checks the settings, sends the GET
 * and turns transport failures, error statuses and unreadable JSON into web::HttpError. Each of
 * them then checks that the parsed answer is an object, with an error code of its own.
 */
#include "ai/community/community_client.hpp"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include "ai/community/community_errors.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "util/utf8.hpp"
#include "web/url_decode.hpp"
#include "json/parse.hpp"

namespace qv::ai::community {

namespace {

// The timeout message in transport_error names 30 seconds as fixed text, so the two have to change
// together.
constexpr std::chrono::seconds GALLERY_TIMEOUT{30};
constexpr const char* LIST_NOT_FOUND = "The Community gallery endpoint was not found. Check QUORVALEN_COMMUNITY_API_URL.";
constexpr const char* PRESENTATION_NOT_FOUND =
    "The requested community presentation was not found or is no longer shared.";

// Adding 3 to the scheme's length skips "://": with "https" the rest begins at offset 8. If that
// rest is empty or starts with '/', '?' or '#', there is no host and the URL is refused.
bool looks_like_http_url(const std::string& url) {
  const std::string scheme = core::net::url_scheme(url);
  if (scheme != "http" && scheme != "https") return false;
  const std::string rest = url.substr(scheme.size() + 3);
  return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

web::HttpError url_invalid_error() {
  return community_http_error(500, "community_service_url_invalid",
                              "The Community service URL is invalid. Check QUORVALEN_COMMUNITY_API_URL.", false);
}

// Sorts client failures into 504 for a timeout, 503 when no connection or name lookup succeeded,
// 500 for an unusable URL and 502 for the rest. The timeout is tested first, so it wins whatever
// the curl code says.
web::HttpError transport_error(const core::net::HttpClientError& e) {
  if (e.timed_out())
    return community_http_error(504, "community_service_timeout",
                                "The Community service did not respond within 30 seconds. Please try again.", true);
  const int code = e.curl_code();
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
    return community_http_error(503, "community_service_unreachable",
                                "Could not connect to the Community service. Check this server's network access and "
                                "Community service URL.",
                                true);
  // Code 0 is CURLE_OK: the client threw without a curl failure to report, which is answered like
  // a bad URL.
  if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL || code == 0) return url_invalid_error();
  return community_http_error(502, "community_request_failed",
                              "The request to the Community service failed before a valid response was received. "
                              "Please try again.",
                              true);
}

Json gallery_get(const std::string& suffix, const std::vector<std::pair<std::string, std::string>>& query,
                 const std::string& not_found_message) {
  // Runs before the URL is read, so an exception from it takes precedence over an invalid URL and
  // nothing is sent.
  require_community_enabled();
  const std::string base = community_api_url();
  if (!looks_like_http_url(base)) throw url_invalid_error();
  core::net::HttpRequest request;
  request.url = base + suffix;
  std::string query_text;
  for (const auto& [name, value] : query) {
    // The first pair gets "?" and later ones "&", so an empty query adds nothing to the URL.
    // Encoding keeps an "&" inside a value from starting another parameter.
    query_text += query_text.empty() ? "?" : "&";
    query_text += web::form_urlencode(name) + "=" + web::form_urlencode(value);
  }
  request.url += query_text;
  request.headers = {{"User-Agent", "Quorvalen-Open-Source/1.0"}, {"Accept", "application/json"}};
  request.timeout = GALLERY_TIMEOUT;
  request.connect_timeout = GALLERY_TIMEOUT;
  core::net::HttpResponse answer;
  try {
    answer = core::net::http_request(request);
  } catch (const core::net::HttpClientError& e) {
    throw transport_error(e);
  }
  // The status is checked before parsing, so an error answer whose body is not JSON is still
  // reported by its status.
  if (answer.status >= 400) throw community_upstream_http_error(answer.status, answer.body, not_found_message);
  Json parsed = qv::json::parse_or_discarded(answer.body);
  if (parsed.is_discarded())
    throw community_http_error(502, "community_invalid_response",
                               "The Community service returned an unreadable response. Please try again.", true);
  return parsed;
}

}  // namespace

std::string community_api_url() {
  if (auto configured = core::settings::get("QUORVALEN_COMMUNITY_API_URL")) {
    // Trailing slashes go because the suffix for one presentation begins with a slash: a base
    // ending in "presentations//" gives "presentations/12" for id 12, not a run of slashes.
    std::string url = util::utf8::strip(*configured);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
  }
  return core::settings::get_quorvalen_oauth_issuer() + "/api/v3/community/presentations";
}

Json list_community_presentations(const CommunityListQuery& q) {
  std::vector<std::pair<std::string, std::string>> query{{"page", std::to_string(q.page)},
                                                         {"page_size", std::to_string(q.page_size)},
                                                         {"order_by", q.order_by},
                                                         {"order", q.order}};
  auto add_text = [&](const char* name, const std::optional<std::string>& v) {
    if (v) query.emplace_back(name, *v);
  };
  // Filters are sent when they are set, not when they are nonzero: views = 0 goes out as views=0,
  // while an unset one leaves the parameter out.
  auto add_number = [&](const char* name, const std::optional<long long>& v) {
    if (v) query.emplace_back(name, std::to_string(*v));
  };
  add_text("created_at_gt", q.created_at_gt);
  add_text("created_at_lt", q.created_at_lt);
  add_number("views", q.views);
  add_number("views_gt", q.views_gt);
  add_number("views_lt", q.views_lt);
  add_number("likes", q.likes);
  add_number("likes_gt", q.likes_gt);
  add_number("likes_lt", q.likes_lt);
  // The empty suffix addresses the base URL itself, which is the list.
  Json answer = gallery_get("", query, LIST_NOT_FOUND);
  if (!answer.is_object())
    throw community_http_error(502, "community_invalid_list_response",
                               "The Community service returned an invalid presentation list. Please try again.", true);
  return answer;
}

Json get_community_presentation(long long community_id) {
  // Checked before any settings or network work, so 0 or -3 gives 422 without a request.
  if (community_id <= 0)
    throw community_http_error(422, "community_presentation_id_invalid",
                               "The community presentation ID must be a positive integer.", false);
  Json answer = gallery_get("/" + std::to_string(community_id), {}, PRESENTATION_NOT_FOUND);
  if (!answer.is_object())
    throw community_http_error(502, "community_invalid_presentation_response",
                               "The Community service returned invalid presentation data. Please try again.", true);
  return answer;
}

}  // namespace qv::ai::community
