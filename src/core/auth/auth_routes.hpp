#pragma once
// The sign-in routes under /api/v1/auth: status, verify, setup, login and logout. All five are
// public in the request gate and decide about their caller themselves.
namespace qv::web {
class Router;
}

namespace qv::core {

void register_auth_routes(web::Router& auth_router);

}  // namespace qv::core
