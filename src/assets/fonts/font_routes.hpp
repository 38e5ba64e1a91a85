#pragma once
// The font library routes: upload, list, uploaded and delete (the request gate admits POST and
// DELETE for an administrator's browser session only).
namespace qv::web {
class Router;
}

namespace qv::assets {

void register_font_routes(web::Router& fonts_router);

}  // namespace qv::assets
