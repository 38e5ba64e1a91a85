/*
 * Decides whether a state-changing request comes from a page this server trusts, and whether its
 * body is declared as JSON. Origins are compared as plain text, so the page's URL, the Host fields
 * and the configured URLs all pass through host_and_port to get the same spelling.
 * is_cross_site_write joins the origin checks, while body_declared_as_json stands apart and looks
 * at the matched route, so it needs request.route to be set before it is called.
 */
#include "core/auth/cross_site_guard.hpp"

#include <boost/url/parse.hpp>

#include "core/auth/host_guard.hpp"
#include "core/auth/session_cookie.hpp"
#include "core/http/forwarded_headers.hpp"
#include "core/settings/settings.hpp"
#include "util/utf8.hpp"
#include "web/request.hpp"
#include "web/router.hpp"

namespace qv::core {

namespace {

using util::utf8::ascii_lower;

// "host[:port]" in lower case with the scheme's default port left out, so that
// "http://a:80" and "http://a" name the same origin.
std::string host_and_port(std::string_view scheme, std::string_view host, std::string_view port) {
  std::string out = ascii_lower(host);
  // A port is dropped only when it belongs to the scheme: "https" with 443 loses it, "https" with
  // 80 keeps ":80".
  const bool default_port = port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (!default_port) out += ":" + std::string(port);
  return out;
}

// A multipart body is parsed into the form while it is read, so only the form tells of it.
bool has_body(const web::Request& request) { return !request.body.empty() || request.has_form(); }

}  // namespace

bool changes_state(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

std::optional<std::string> origin_of_url(std::string_view url) {
  const std::string text = util::utf8::strip(url);
  // The parsed result is a view into `text`, which must therefore live until the function returns.
  // A relative URL has no scheme and fails here.
  auto parsed = boost::urls::parse_uri(boost::core::string_view(text.data(), text.size()));
  if (!parsed) return std::nullopt;
  const std::string scheme = ascii_lower(std::string_view(parsed->scheme()));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  // The parser lets a path follow the port without a slash ("http://a:3000.evil.example"), which
  // would read as the origin "http://a:3000".
  const auto path = parsed->encoded_path();
  if (!path.empty() && path.front() != '/') return std::nullopt;
  return scheme + "://" + host_and_port(scheme, parsed->encoded_host(), parsed->port());
}

std::optional<std::string> request_source_origin(const web::Request& request) {
  // A page that sends Origin always names itself there, even as "null" (a sandboxed frame,
  // a local file): that counts as a page, and one that is never trusted.
  if (auto origin = request.header("origin")) return origin_of_url(*origin).value_or("null");
  // A blank Referer counts as not sent, while one that cannot be read as an http(s) URL counts as
  // a page of origin "null".
  if (auto referer = request.header("referer"); referer && !util::utf8::is_blank(*referer))
    return origin_of_url(*referer).value_or("null");
  return std::nullopt;
}

namespace {

std::optional<std::string> origin_of_host_field(const web::Request& request, std::string_view host) {
  const std::string text = util::utf8::strip(host);
  auto authority = boost::urls::parse_authority(boost::core::string_view(text.data(), text.size()));
  if (!authority || authority->encoded_host().empty() || authority->has_userinfo()) return std::nullopt;
  const std::string scheme = is_secure_request(request) ? "https" : "http";
  return scheme + "://" + host_and_port(scheme, authority->encoded_host(), authority->port());
}

}  // namespace

std::optional<std::string> own_origin(const web::Request& request) {
  auto host = request.header("host");
  if (!host) return std::nullopt;
  return origin_of_host_field(request, *host);
}

std::optional<std::string> forwarded_own_origin(const web::Request& request) {
  auto host = forwarded_host(request);
  if (!host) return std::nullopt;
  return origin_of_host_field(request, *host);
}

bool is_configured_front_end_origin(std::string_view origin) {
  for (const char* setting : {"NEXT_PUBLIC_URL", "NEXT_PUBLIC_FAST_API", "QUORVALEN_PUBLIC_URL"}) {
    auto value = settings::get(setting);
    if (!value) continue;
    // A setting that is no absolute http(s) URL is passed over, and the next one is still tried.
    if (auto configured = origin_of_url(*value); configured && *configured == origin) return true;
  }
  return false;
}

// One match is enough. The origin "null" matches none of these, because the others start with
// "http" and the loopback test needs a "://".
bool is_trusted_origin(std::string_view origin, const web::Request& request, bool loopback_trusted) {
  if (auto own = own_origin(request); own && *own == origin) return true;
  if (auto own = forwarded_own_origin(request); own && *own == origin) return true;
  if (is_configured_front_end_origin(origin)) return true;
  return loopback_trusted && is_loopback_origin(origin);
}

bool is_cross_site_write(const web::Request& request, bool loopback_trusted) {
  if (!changes_state(request.method)) return false;
  auto source = request_source_origin(request);
  // A request that names no page gives no source and is not counted as cross-site.
  return source && !is_trusted_origin(*source, request, loopback_trusted);
}

bool is_json_content_type(std::string_view content_type) {
  std::string type = ascii_lower(util::utf8::strip(content_type.substr(0, content_type.find(';'))));
  if (type == "application/json") return true;
  // "application/" has 12 characters and "+json" has 5, so a size above 17 demands something
  // between them: "application/ld+json" passes, "application/+json" does not. The search from
  // position 12 refuses a second slash.
  return type.starts_with("application/") && type.ends_with("+json") && type.size() > 17 &&
         type.find('/', 12) == std::string::npos;
}

bool route_takes_form(const web::Request& request) {
  const web::Route* route = request.route;
  // A request that matched no route is treated as not taking a form, so a body sent with it must
  // be declared as JSON.
  if (!route) return false;
  if (route->options && route->options->multipart) return true;
  return route->doc && route->doc->request_body_content_type.starts_with("multipart/");
}

bool body_declared_as_json(const web::Request& request) {
  // True here means there is nothing to check. Past this point a body without a Content-Type is
  // refused.
  if (!has_body(request) || route_takes_form(request)) return true;
  auto content_type = request.header("content-type");
  return content_type && is_json_content_type(*content_type);
}

}  // namespace qv::core
