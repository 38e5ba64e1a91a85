#pragma once
// The image routes under /api/v1/ppt/images: stock photo search, generation of one image,
// the caller's generated and uploaded images, upload and deletion. Every route runs behind the
// request gate, so rows and files are the current owner's.
namespace qv::web {
class Router;
}

namespace qv::assets {

void register_image_routes(web::Router& images_router);

}  // namespace qv::assets
