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
// Whether a middleware stays non-blocking for a routed request (headers and routing known, body
// not yet read). A request runs on its I/O thread only when its route or mount is non-blocking
// and every middleware says so; a middleware added without this check never does.
// "Non-blocking" here means: no database, network or waiting on other requests; reading local
// files (a stat, a small read) counts as non-blocking, as it does for static files.
using NonBlockingCheck = std::function<bool(const Request&)>;

// For middlewares that never block.
inline NonBlockingCheck never_blocks() {
  return [](const Request&) { return true; };
}

}  // namespace qv::web
