#pragma once
// Refusal of cross-site requests that change state.
//
// A browser sends a form post, or a fetch whose body is text/plain, to any site without asking
// it first, and sends that site's cookies along: SameSite=Lax does not hold a page of the same
// site back (another port of localhost, a sibling host). Such a request, made with a signed-in
// user's cookie, must not change anything. Two browser facts close it:
//   - a browser names the page that made a POST, PUT, PATCH or DELETE in Origin (or at least in
//     Referer); a program (curl, the desktop shell, the tests) sends neither, and passes;
//   - a page can only send application/json cross-site after a preflight, which the CORS rule
//     answers for trusted origins only; so a JSON body must say that it is JSON.
// API keys are not sent by browsers on their own, so API-key requests are not judged here.
#include <optional>
#include <string>
#include <string_view>

namespace qv::web {
class Request;
}

namespace qv::core {

inline constexpr std::string_view CROSS_SITE_REFUSED_DETAIL = "Cross-site request refused";
inline constexpr std::string_view JSON_CONTENT_TYPE_REQUIRED_DETAIL =
    "Unsupported Media Type: send the JSON body as application/json";

// POST, PUT, PATCH, DELETE.
bool changes_state(std::string_view method);

// "scheme://host[:port]" in lower case, default ports dropped; none for text that is not an
// absolute http(s) URL ("null" included).
std::optional<std::string> origin_of_url(std::string_view url);

// The page that made the request: its Origin header, else the origin of its Referer; none
// when the request names no page (a program).
std::optional<std::string> request_source_origin(const web::Request& request);

// This server's own origin as the client addressed it: the request's scheme (https when a proxy
// says so in X-Forwarded-Proto or Forwarded) with the host and port of its Host header.
std::optional<std::string> own_origin(const web::Request& request);
// The same with the host a proxy in front names (X-Forwarded-Host or Forwarded "host="), for a
// proxy that rewrites Host on its way in; none when no proxy names one.
std::optional<std::string> forwarded_own_origin(const web::Request& request);

// The origins of NEXT_PUBLIC_URL, NEXT_PUBLIC_FAST_API and QUORVALEN_PUBLIC_URL.
bool is_configured_front_end_origin(std::string_view origin);

// Own (either form above) or configured; with `loopback_trusted` (authentication switched off, where the CORS rule
// admits loopback pages) also any loopback origin.
bool is_trusted_origin(std::string_view origin, const web::Request& request, bool loopback_trusted);

// A state-changing request that names a page this server does not trust.
bool is_cross_site_write(const web::Request& request, bool loopback_trusted);

// application/json or application/<anything>+json, parameters ignored.
bool is_json_content_type(std::string_view content_type);

// The matched route reads a form (multipart or urlencoded) rather than JSON.
bool route_takes_form(const web::Request& request);

// A body sent to a route that reads JSON is declared as JSON. Requests without a body and form
// routes always pass.
bool body_declared_as_json(const web::Request& request);

}  // namespace qv::core
