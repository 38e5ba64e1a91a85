#pragma once
// Every route of the template router, in the order they are matched: the list and the
// uploads, the creation routes, then the routes of one template ("/{template_id}" last, so
// that "/all" and the fixed paths never reach them).
namespace qv::web {
class Router;
}

namespace qv::template_creation {

void register_template_routes(web::Router& router);

}  // namespace qv::template_creation
