/*
 * Turns the session cookie, or for identify_caller also a bearer API key, into a database user.
 * The cookie readers return none for a missing or void token, and get_current_user and
 * get_current_admin turn that into HTTP errors for routes.
 */
#include "core/auth/current_user.hpp"

#include "core/auth/api_keys.hpp"
#include "core/auth/session_cookie.hpp"
#include "core/auth/user_accounts.hpp"
#include "core/credentials/bearer_token.hpp"
#include "core/credentials/session_tokens.hpp"
#include "core/db/engine.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"

namespace qv::core {

std::optional<db::User> read_user_from_cookie(const web::Request& request, db::DbSession& session) {
  auto token = request.cookie(SESSION_COOKIE_NAME);
  if (!token || token->empty()) return std::nullopt;
  // The token reader calls back with the id it found, and the user is loaded through the caller's
  // database session.
  return get_jwt_strategy().read_token(std::string_view(*token), [&](const std::string& id) {
    return load_user_by_id(session, id);
  });
}

std::optional<db::User> read_user_from_cookie(const web::Request& request) {
  auto token = request.cookie(SESSION_COOKIE_NAME);
  // Tested before a database session is opened, so a request without a cookie costs no connection.
  if (!token || token->empty()) return std::nullopt;
  auto session = db::open_session();
  return read_user_from_cookie(request, session);
}

db::User get_current_user(const web::Request& request) {
  auto user = read_user_from_cookie(request);
  if (!user) throw web::HttpError(401, "Unauthorized");
  return std::move(*user);
}

db::User get_current_admin(const web::Request& request) {
  // The 401 comes first, so a 403 tells that the caller is signed in.
  db::User user = get_current_user(request);
  if (!user.is_superuser) throw web::HttpError(403, "Admin access required");
  return user;
}

std::optional<IdentifiedCaller> identify_caller(web::Request& request, db::DbSession& session) {
  if (auto user = read_user_from_cookie(request, session)) {
    // The principal is built before the user is moved into the result; in the other order it would
    // read a moved-from object.
    auto principal = principal_for(*user, "jwt");
    return IdentifiedCaller{std::move(*user), std::move(principal)};
  }
  auto header = request.header("authorization");
  if (!header) return std::nullopt;
  auto key = bearer_token_from_authorization(*header);
  if (!key) return std::nullopt;
  auto verified = verify_api_key(session, *key);
  if (!verified) return std::nullopt;
  auto principal = principal_for(verified->user, "api_key");
  return IdentifiedCaller{std::move(verified->user), std::move(principal)};
}

std::string issue_session_token(const db::User& user) { return get_jwt_strategy().write_token(user); }

}  // namespace qv::core
