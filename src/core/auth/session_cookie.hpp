#pragma once
// The session cookie that login sets and logout deletes, with one set of attributes for both.
#include <string_view>

#include "core/credentials/session_tokens.hpp"  // SESSION_COOKIE_NAME, SESSION_TTL_SECONDS

namespace qv::web {
class Request;
class Response;
struct CookieOptions;
}

namespace qv::core {



// https itself, or behind a proxy that says so in X-Forwarded-Proto (any letter case).
bool is_secure_request(const web::Request& request);

// Max-Age 2592000, Path "/", HttpOnly, SameSite Lax; Secure for secure requests.
web::CookieOptions session_cookie_options(const web::Request& request);
void set_session_cookie(web::Response& response, const web::Request& request, std::string_view token);
void delete_session_cookie(web::Response& response, const web::Request& request);

}  // namespace qv::core
