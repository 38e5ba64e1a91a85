/*
 * Builds one attribute set for both writing and deleting the session cookie, so a deletion names
 * the same path and flags as the cookie the browser holds.
 */
#include "core/auth/session_cookie.hpp"

#include "core/credentials/session_tokens.hpp"
#include "core/http/forwarded_headers.hpp"
#include "util/utf8.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::core {

bool is_secure_request(const web::Request& request) {
  // The match is exact, so it relies on forwarded_proto giving the scheme in lower case. A proxy
  // reporting "http" yields false, just as no report does.
  if (auto proto = forwarded_proto(request)) return *proto == "https";
  // The server itself only speaks plain HTTP on the loopback interface.
  return false;
}

web::CookieOptions session_cookie_options(const web::Request& request) {
  web::CookieOptions options;
  options.max_age = SESSION_TTL_SECONDS;
  options.path = "/";
  options.httponly = true;
  options.samesite = "Lax";
  options.secure = is_secure_request(request);
  return options;
}

void set_session_cookie(web::Response& response, const web::Request& request, std::string_view token) {
  response.set_cookie(SESSION_COOKIE_NAME, token, session_cookie_options(request));
}

void delete_session_cookie(web::Response& response, const web::Request& request) {
  response.delete_cookie(SESSION_COOKIE_NAME, session_cookie_options(request));
}

}  // namespace qv::core
