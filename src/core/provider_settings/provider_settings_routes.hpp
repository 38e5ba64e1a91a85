#pragma once
namespace qv::web {
class Router;
}

namespace qv::core {

// GET and PUT /provider-settings on the admin router.
void register_provider_settings_routes(web::Router& admin_router);

}  // namespace qv::core
