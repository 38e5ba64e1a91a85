#pragma once
// The library routes of the template router: list, the two uploads, the metadata update, the
// theme, read and delete. The creation routes (creation/) are registered between the uploads
// and the "/{template_id}" routes, so that fixed paths are matched first.
namespace qv::web {
class Router;
}

namespace qv::template_creation {

void register_template_list_and_upload_routes(web::Router& router);
void register_template_item_routes(web::Router& router);

}  // namespace qv::template_creation
