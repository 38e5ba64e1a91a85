#pragma once
// The Smart generation routes of the second API version (POST /generate/smart and
// /generate/smart/async under the version-2 presentation router), and the Smart deck's answer
// to the slide stream route.
namespace qv::web {
class Request;
class Response;
class Router;
}  // namespace qv::web

namespace qv::core::db {
struct PresentationModel;
}

namespace qv::generation {

void register_smart_generation_routes(web::Router& router);

// The slide stream's answer for a deck whose generation mode is "smart" (read and
// owner-checked by the route): the Smart stream with a session of its own.
web::Response smart_stream_response(web::Request& request, core::db::PresentationModel deck);

}  // namespace qv::generation
