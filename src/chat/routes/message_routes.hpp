#pragma once
// The chat's message routes: POST /message answers with the finished turn, POST /message/stream
// with the turn's events as a server-sent event stream. Bodies are validated before any model is
// asked.
namespace qv::web {
class Router;
}

namespace qv::chat {

void register_message_routes(web::Router& router);

}  // namespace qv::chat
