#pragma once
// The OpenAPI 3.1 document built from the route table. Schemas that routes carry as JSON Schema
// documents (with "$defs" for nested records) are merged into components/schemas: every "$defs"
// entry is hoisted, "#/$defs/X" references are rewritten to "#/components/schemas/X", and a
// second, different schema under a taken name is stored under the name with a number suffix.
// Discriminator mappings are rewritten with the references, so every reference resolves. Each
// operation names its security (the session cookie or an API key as a bearer token, as the
// request gate admits) and the refusals it can answer, with the error body's schema.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::web {

struct Route;

// Who may call an operation: anyone, a signed-in caller (session cookie or API key), or only an
// administrator's browser session.
enum class OperationAccess { open, signed_in, admin_session };

struct OpenApiInfo {
  std::string title = "Quorvalen";
  std::string version = "1.0.0";
  std::string description;
  // The request gate's rule for a method and documented path; none documents every operation as
  // open (no security schemes).
  std::function<OperationAccess(std::string_view method, std::string_view path)> access;
  // The session cookie's name, for its security scheme.
  std::string session_cookie = "session";
};

Json build_openapi(const std::vector<Route>& routes, const std::vector<std::string>& tags,
                   const OpenApiInfo& info = {});

}  // namespace qv::web
