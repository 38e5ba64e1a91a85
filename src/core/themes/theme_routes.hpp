#pragma once
namespace qv::web {
class Router;
}

namespace qv::core {

// The custom theme routes (/default, /all, /create, /update/{theme_id}, /delete/{theme_id}).
void register_custom_theme_routes(web::Router& themes_router);
// POST /generate: a palette made into theme colours.
void register_theme_generate_route(web::Router& theme_router);

}  // namespace qv::core
