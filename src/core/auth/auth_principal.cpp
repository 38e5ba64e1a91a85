/*
 * Builds the caller's identity from a user row and reads back what was attached to the request's
 * state under the keys of the header; the readers give null or none when nothing was attached.
 */
#include "core/auth/auth_principal.hpp"

#include "web/request.hpp"

namespace qv::core {

AuthPrincipal principal_for(const db::User& user, std::string_view method) {
  return AuthPrincipal{user.id, user.username, user.is_superuser, std::string(method)};
}

const AuthPrincipal* request_principal(web::Request& request) {
  return request.state_get<AuthPrincipal>(AUTH_PRINCIPAL_STATE);
}

const db::User* request_user(web::Request& request) { return request.state_get<db::User>(CURRENT_USER_STATE); }

std::optional<std::string> request_internal_session_token(web::Request& request) {
  // Copied, so the caller's text does not depend on the request's state.
  if (auto* token = request.state_get<std::string>(INTERNAL_SESSION_TOKEN_STATE)) return *token;
  return std::nullopt;
}

}  // namespace qv::core
