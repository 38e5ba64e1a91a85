#pragma once
// The whole server application: the routes of every area joined to the core's routers, then the
// core's assembly (routers in their fixed order, mounts, middlewares). Any process that
// assembles the application this way has every route; the process entry only adds the command
// line and the HTTP server.
#include <memory>

namespace qv::web {
class App;
}

namespace qv::server {

// Registers the areas' routes once per process (later calls only assemble again).
void register_all_routes();

// Throws std::logic_error naming a start-up hook that no route registration installed.
void require_installed_hooks();

// register_all_routes, require_installed_hooks, then core::assemble_application. Call after
// core::load_application_services.
std::unique_ptr<web::App> assemble_server_application();

}  // namespace qv::server
