#pragma once
// The presentation records routes of PRESENTATION_ROUTER (/api/v1/ppt/presentation): list,
// read, delete, copy, export, create a blank deck, change a deck or one slide, and apply content
// changes to slides followed by an export. Every read and write is the current owner's.
namespace qv::web {
class Router;
}

namespace qv::generation {

void register_presentation_routes(web::Router& presentation_router);

}  // namespace qv::generation
