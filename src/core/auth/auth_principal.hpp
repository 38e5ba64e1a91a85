#pragma once
// Who makes a request, as the request gate leaves it in the request's state.
#include <optional>
#include <string>
#include <string_view>

#include "core/db/models/user_models.hpp"

namespace qv::web {
class Request;
}

namespace qv::core {

struct AuthPrincipal {
  std::string user_id;
  std::string username;
  bool is_admin = false;
  std::string method;  // "jwt" (session cookie) or "api_key"
};

// Request-state keys set by the gate for an authenticated request.
inline constexpr const char* AUTH_PRINCIPAL_STATE = "auth_principal";  // AuthPrincipal
inline constexpr const char* CURRENT_USER_STATE = "current_user";      // db::User
inline constexpr const char* AUTH_USERNAME_STATE = "auth_username";    // std::string
// API-key callers only: a session token issued for the same user, as at login (std::string).
inline constexpr const char* INTERNAL_SESSION_TOKEN_STATE = "internal_session_token";

AuthPrincipal principal_for(const db::User& user, std::string_view method);

// The values the gate attached, if any.
const AuthPrincipal* request_principal(web::Request& request);
const db::User* request_user(web::Request& request);
std::optional<std::string> request_internal_session_token(web::Request& request);

}  // namespace qv::core
