/*
 * Puts the library and creation routes on one router; the calls must keep this order, because it
 * is the matching order.
 */
#include "template_creation/template_routes.hpp"

#include "template_creation/creation/template_creation_routes.hpp"
#include "template_creation/library/template_library_routes.hpp"

namespace qv::template_creation {

void register_template_routes(web::Router& router) {
  register_template_list_and_upload_routes(router);
  register_template_creation_routes(router);
  register_template_item_routes(router);
}

}  // namespace qv::template_creation
