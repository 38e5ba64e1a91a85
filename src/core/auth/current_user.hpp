#pragma once
// Who is calling: the request dependencies that routes use, and the identification that the
// request gate and the /verify route share.
//
//   db::User user = get_current_user(request);    // 401 {"detail":"Unauthorized"} without one
//   db::User admin = get_current_admin(request);  // and 403 {"detail":"Admin access required"}
//
// Both read only the session cookie (API keys never make a route's current user): an
// administrator's key cannot act as an administrator.
#include <optional>
#include <string_view>

#include "core/auth/auth_principal.hpp"
#include "core/db/models/user_models.hpp"

namespace qv::web {
class Request;
}

namespace qv::core {

// The user of a valid session cookie (active, same auth_version), or none.
std::optional<db::User> read_user_from_cookie(const web::Request& request, db::DbSession& session);
std::optional<db::User> read_user_from_cookie(const web::Request& request);

db::User get_current_user(const web::Request& request);
db::User get_current_admin(const web::Request& request);

struct IdentifiedCaller {
  db::User user;
  AuthPrincipal principal;
};

// The cookie first; when it is absent or void, a bearer API key (verified and its last use
// written). None when neither identifies an active user.
std::optional<IdentifiedCaller> identify_caller(web::Request& request, db::DbSession& session);

// A session token for the user, exactly as login issues it.
std::string issue_session_token(const db::User& user);

}  // namespace qv::core
