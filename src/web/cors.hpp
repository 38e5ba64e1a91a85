#pragma once
// Cross-origin handling as a middleware. Two configurations are used: one exact origin with
// credentials, or any origin without credentials; both allow every method and request header.
// The origin decision can be replaced by a predicate (e.g. loopback origins only).
//
// Requests without an Origin header pass untouched. A preflight (OPTIONS with
// Access-Control-Request-Method) is answered here: 200 "OK" with Allow-Methods, the requested
// headers echoed in Allow-Headers and Max-Age, or 400 "Disallowed CORS origin" when the origin
// is refused. Other requests get Access-Control-Allow-Origin (and Allow-Credentials, Vary:
// Origin where the origin is echoed) on their response.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/middleware.hpp"

namespace qv::web {

struct CorsOptions {
  std::vector<std::string> allow_origins;  // exact origins, or "*" for any
  // When set, decides instead of allow_origins; allowed origins are then always echoed.
  std::function<bool(std::string_view origin)> origin_allowed;
  bool allow_credentials = false;
  std::vector<std::string> allow_methods = {"*"};
  std::vector<std::string> allow_headers = {"*"};
  std::vector<std::string> expose_headers;
  int max_age = 600;
};

// One exact origin ("https://app.example"), credentials allowed.
CorsOptions cors_single_origin(std::string origin);
// Any origin, no credentials.
CorsOptions cors_any_origin();

Middleware cors_middleware(CorsOptions options);

}  // namespace qv::web
