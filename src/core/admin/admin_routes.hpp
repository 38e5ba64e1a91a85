#pragma once
namespace qv::web {
class Router;
}

namespace qv::core {

// The API-key and user administration routes on the admin router (the provider-settings routes
// are registered by provider_settings_routes.hpp).
void register_admin_api_key_routes(web::Router& admin_router);
void register_admin_user_routes(web::Router& admin_router);

}  // namespace qv::core
