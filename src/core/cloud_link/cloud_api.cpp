/*
 * Two kinds of outgoing call are built here. The authorization calls share auth_request with its
 * short limits and hand back whatever answer comes, leaving the status to their callers. The cloud
 * API calls go through open_quorvalen_cloud_response, which obtains the stored token before it
 * opens a stream; read_cloud_json drains such a stream and turns transport, status and format
 * failures into QuorvalenCloudError. With redirects off in both, a 3xx answer comes back as an
 * answer instead of being followed.
 */
#include "core/cloud_link/cloud_api.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/cloud_link/quorvalen_cloud_error.hpp"
#include "core/cloud_link/quorvalen_credentials.hpp"
#include "core/settings/settings.hpp"
#include "util/utf8.hpp"
#include "web/url_decode.hpp"
#include "json/parse.hpp"

namespace qv::core {

namespace {

// A whole streamed transfer may run long (a deck generation); silence is what is limited.
constexpr std::chrono::hours CLOUD_TRANSFER_LIMIT{24};

std::string form_body(const std::vector<std::pair<std::string, std::string>>& form) {
  std::string out;
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += '&';
    // Names and values are both encoded, so a '&' or '=' inside a value cannot split a pair: ("a",
    // "x&y") and ("b", "1") become a=x%26y&b=1.
    out += web::form_urlencode(name) + "=" + web::form_urlencode(value);
  }
  return out;
}

net::HttpRequest auth_request(std::string method, std::string url) {
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.timeout = CLOUD_AUTH_TIMEOUT;
  request.connect_timeout = CLOUD_AUTH_TIMEOUT;
  request.follow_redirects = false;
  return request;
}

}  // namespace

std::chrono::milliseconds cloud_api_timeout() {
  constexpr long long DEFAULT_SECONDS = 900;
  long long seconds = DEFAULT_SECONDS;
  if (auto text = settings::get("QUORVALEN_CLOUD_TIMEOUT_SECONDS")) {
    try {
      const long long parsed = std::stoll(util::utf8::strip(*text));
      // Zero, negative values and anything above one day (86400) leave the default of 900 in
      // place. So does text without a leading number or beyond long long, for which stoll throws.
      if (parsed > 0 && parsed <= 86400) seconds = parsed;
    } catch (const std::exception&) {
    }
  }
  return std::chrono::seconds(seconds);
}

Json json_object_or_empty(const std::string& body) {
  Json parsed = qv::json::parse_or_discarded(body);
  // Bad JSON arrives as a discarded value, not an exception. An array such as [1] also gives {},
  // so callers can look up keys without testing the type first.
  if (parsed.is_discarded() || !parsed.is_object()) return Json::object();
  return parsed;
}

net::HttpResponse post_cloud_auth_form(const std::string& origin, const std::string& path,
                                       const std::vector<std::pair<std::string, std::string>>& form) {
  net::HttpRequest request = auth_request("POST", origin + path);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  request.body = form_body(form);
  return net::http_request(request);
}

net::HttpResponse get_cloud_user_info(const std::string& origin, const std::string& access_token) {
  net::HttpRequest request = auth_request("GET", origin + "/oauth/userinfo");
  request.headers = {{"Authorization", "Bearer " + access_token}, {"Accept", "application/json"}};
  return net::http_request(request);
}

void revoke_cloud_token(const std::string& origin, const std::string& access_token) noexcept {
  // Both handlers are needed for the noexcept promise: an exception leaving this function would
  // end the process. The answer's status is not looked at, so a refusal by the cloud passes
  // silently.
  try {
    net::HttpRequest request = auth_request("POST", origin + "/oauth/revoke");
    request.headers = {{"Authorization", "Bearer " + access_token}};
    (void)net::http_request(request);
  } catch (const std::exception& e) {
    spdlog::warn("Revoking the Quorvalen token failed: {}", e.what());
  } catch (...) {
  }
}

void revoke_and_clear_quorvalen_provider(db::DbSession& session, const db::QuorvalenCloudProvider& row) {
  std::optional<std::string> token;
  if (row.access_token_encrypted && !row.access_token_encrypted->empty()) {
    try {
      token = decrypt_quorvalen_access_token(*row.access_token_encrypted);
    } catch (const QuorvalenCloudError&) {
      token.reset();  // unreadable under this key: nothing to revoke
    }
  }
  // The token goes back to the issuer named in the row, which may differ from the one configured
  // now. Since revoke_cloud_token never throws, an unreachable cloud does not keep the row from
  // being deleted.
  if (token && !token->empty()) revoke_cloud_token(row.issuer, *token);
  clear_quorvalen_provider(session);
}

std::unique_ptr<net::HttpPullStream> open_quorvalen_cloud_response(
    db::DbSession& session, const std::string& issuer, const std::string& method, const std::string& path,
    const std::string& query_string, std::vector<std::pair<std::string, std::string>> headers, std::string content) {
  // Throws 401 before any network traffic when no usable credentials are stored for this issuer.
  auto [token, row] = get_valid_quorvalen_access_token(session, issuer);
  net::HttpRequest request;
  request.method = method;
  request.url = issuer + path + (query_string.empty() ? "" : "?" + query_string);
  request.headers = std::move(headers);
  // Appended to the caller's headers without replacing any, so callers must leave out an
  // Authorization header of their own.
  request.headers.emplace_back("Authorization", "Bearer " + token);
  request.body = std::move(content);
  request.timeout = CLOUD_TRANSFER_LIMIT;
  // Connecting gets at most 30 seconds: the default of 900 gives 30, a setting of 10 gives 10. The
  // full value still applies to silence, as the second argument of open below.
  request.connect_timeout = std::min<std::chrono::milliseconds>(cloud_api_timeout(), std::chrono::seconds(30));
  request.follow_redirects = false;
  try {
    // This handler covers failures up to the head only. Errors while the body is read reach
    // whoever holds the stream, which must catch net::HttpClientError itself, as read_cloud_json
    // does.
    return net::HttpPullStream::open(std::move(request), cloud_api_timeout());
  } catch (const net::HttpClientError& e) {
    spdlog::warn("Quorvalen cloud request {} {} failed: {}", method, path, e.what());
    throw QuorvalenCloudError(502, "Could not connect to the Quorvalen cloud API");
  }
}

Json read_cloud_json(db::DbSession& session, const std::string& issuer, const std::string& path) {
  auto response = open_quorvalen_cloud_response(session, issuer, "GET", path, {},
                                                {{"content-type", "application/json"}});
  std::string body;
  try {
    body = response->read_all(MAX_CLOUD_JSON_BYTES);
  } catch (const net::BodyTooLargeError&) {
    throw QuorvalenCloudError(502, "Quorvalen cloud returned invalid JSON");
  } catch (const net::HttpClientError&) {
    throw QuorvalenCloudError(502, "Could not connect to the Quorvalen cloud API");
  }
  Json parsed = qv::json::parse_or_discarded(body);
  const long status = response->status();
  // The status is judged before the shape of the body, so a 503 with an HTML page is reported as
  // 503 with the general text, not as 502 for invalid JSON.
  if (status < 200 || status >= 300) {
    std::string detail = "Quorvalen cloud request failed";
    if (parsed.is_object() && parsed.contains("detail") && parsed["detail"].is_string() &&
        !parsed["detail"].get<std::string>().empty())
      detail = parsed["detail"].get<std::string>();
    throw QuorvalenCloudError(static_cast<int>(status), detail);
  }
  if (parsed.is_discarded() || !parsed.is_object()) throw QuorvalenCloudError(502, "Quorvalen cloud returned invalid JSON");
  return parsed;
}

}  // namespace qv::core
