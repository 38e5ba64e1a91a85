#pragma once
// The OpenAPI 3.1 document built from the route table. Schemas that routes carry as JSON Schema
// documents (with "$defs" for nested records) are merged into components/schemas: every "$defs"
// entry is hoisted, "#/$defs/X" references are rewritten to "#/components/schemas/X", and a
// second, different schema under a taken name is stored under the name with a number suffix.
#include <string>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::web {

struct Route;

struct OpenApiInfo {
  std::string title = "Quorvalen";
  std::string version = "1.0.0";
  std::string description;
};

Json build_openapi(const std::vector<Route>& routes, const std::vector<std::string>& tags,
                   const OpenApiInfo& info = {});

}  // namespace qv::web
