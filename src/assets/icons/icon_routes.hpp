#pragma once
// The icon search route: GET /icons/search under /api/v1/ppt.
namespace qv::web {
class Router;
}

namespace qv::assets {

void register_icon_routes(web::Router& icons_router);

}  // namespace qv::assets
