#pragma once
// The point where the cloud link may answer a request in place of this server's routes.
//
// The request gate calls the hook in exactly two cases: with authentication switched off (no
// user, ownerless forwarding allowed, before anything else) and for session-cookie callers
// (with the user, inside the owner context, after the admin-only check). The hook gives a
// complete answer, which the gate sends unchanged, or none, after which the gate goes on. The
// body has been read before the middlewares run, so a hook that reads it leaves it for the route.
// Until the cloud link installs one, there is no hook and the gate always goes on.
#include <functional>
#include <optional>

#include "core/db/models/user_models.hpp"

namespace qv::web {
class Request;
class Response;
}

namespace qv::core {

using CloudForwardingHook = std::function<std::optional<web::Response>(
    web::Request& request, db::DbSession& session, const db::User* user, bool allow_ownerless)>;

// Installs the hook (an empty function removes it). Call before the server starts serving.
void set_cloud_forwarding_hook(CloudForwardingHook hook);
bool has_cloud_forwarding_hook();

std::optional<web::Response> maybe_proxy_quorvalen_cloud_request(web::Request& request, db::DbSession& session,
                                                                 const db::User* user, bool allow_ownerless);

}  // namespace qv::core
