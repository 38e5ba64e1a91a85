#pragma once
// The upload and decompose routes of FILES_ROUTER (/api/v1/ppt/files): uploads land in a new
// folder of the owner's temporary tree, decompose turns uploads into text files, update replaces
// an uploaded file. Every path a client names must lie inside the owner's folder.
namespace qv::web {
class Router;
}

namespace qv::generation {

void register_files_routes(web::Router& files_router);

}  // namespace qv::generation
