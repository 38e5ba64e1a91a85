#pragma once
// Middlewares wrap the routing of every request. Each gets the request and `next`, the rest of
// the chain (inner middlewares, then the routes and mounts); it may answer itself or call next
// and change the answer. The first middleware added to the App is the outermost: it sees the
// request first and the response last.
#include <functional>

namespace qv::web {

class Request;
class Response;

using Next = std::function<Response(Request&)>;
using Middleware = std::function<Response(Request&, const Next&)>;

}  // namespace qv::web
