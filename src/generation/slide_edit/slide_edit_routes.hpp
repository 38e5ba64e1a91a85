#pragma once
// The slide edit routes of SLIDE_ROUTER (/api/v1/ppt/slide): one slide rewritten by prompt, as
// template content (/edit) or as Smart slide HTML (/edit-html). A successful edit stores the
// slide under a new id in the same place of its deck; a failed one stores nothing.
namespace qv::web {
class Router;
}

namespace qv::generation {

void register_slide_edit_routes(web::Router& slide_router);

}  // namespace qv::generation
