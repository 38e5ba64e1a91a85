#pragma once
// The documentation of a route that takes and answers JSON, written in one call.
#include <string>
#include <utility>

#include "web/router.hpp"

namespace qv::web {

// Null schemas: no request body, or any JSON answer.
inline RouteDoc json_route_doc(std::string summary, Json request_schema, Json response_schema, int status = 200) {
  RouteDoc d;
  d.summary = std::move(summary);
  d.request_body_schema = std::move(request_schema);
  d.response_schema = std::move(response_schema);
  d.success_status = status;
  return d;
}

}  // namespace qv::web
