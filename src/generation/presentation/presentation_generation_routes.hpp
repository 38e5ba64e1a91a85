#pragma once
namespace qv::web {
class Router;
}

namespace qv::generation {

// POST /generate, POST /generate/async and GET /status/{id} on the presentation router.
void register_presentation_generation_routes(web::Router& router);

}  // namespace qv::generation
