#pragma once
// Absolute links for MCP clients, which cannot resolve the server's relative paths.
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::web {
class Request;
}

namespace qv::core {

inline constexpr std::string_view MCP_REQUEST_HEADER = "X-Quorvalen-MCP-Request";

// The MCP header, trimmed, equals "1".
bool is_mcp_request(const web::Request& request);
// The origin the client used to reach this server, as far as the request tells: the first
// "x-forwarded-proto" value when it is http or https, else "http" (the server itself speaks
// plain HTTP), "://", then the first "x-forwarded-host" value, else the Host header, else the
// host and port the connection reached; trailing "/" removed.
std::string request_origin(const web::Request& request);
// For an MCP request and a value that begins with "/": QUORVALEN_PUBLIC_URL + value, else
// request_origin + value. Anything else unchanged.
std::string absolute_mcp_url(const web::Request& request, std::string_view value);
// A copy of the object whose text fields path, edit_path and preview_url are made absolute.
Json absolute_mcp_result_links(const web::Request& request, const Json& payload);

}  // namespace qv::core
