#pragma once
// The routes of the step-by-step generation road: create, the outline (read, replace, stream),
// prepare and the slide stream.
namespace qv::web {
class Router;
}

namespace qv::generation {

// GET /{id}, PUT /{id}, GET /stream/{id} on the outlines router.
void register_outline_routes(web::Router& router);
// POST /create, POST /prepare, GET /stream/{id} on the presentation router; added before the
// records routes, whose "/{id}" would otherwise not see "/stream/..." (it has one segment more,
// but the order keeps the intent plain).
void register_interactive_presentation_routes(web::Router& router);

}  // namespace qv::generation
