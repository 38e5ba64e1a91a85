#pragma once
// The creation routes of the template router: background creation with its retry, the
// step-by-step road (/init, /layouts/create, the layout patch, /generate-blocks) and the
// prompted layout draft.
namespace qv::web {
class Router;
}

namespace qv::template_creation {

// The fixed paths (/init, /async, /async/{task_id}/retry, /layouts/generate, /layouts/create,
// /generate-blocks), then PATCH /{template_id}/layouts.
void register_template_creation_routes(web::Router& router);

}  // namespace qv::template_creation
