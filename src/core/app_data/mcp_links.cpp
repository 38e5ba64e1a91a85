/*
 * Turns the server's relative paths into absolute links, but only for requests that carry the MCP
 * header. absolute_mcp_result_links hands each link field to absolute_mcp_url, which prefers the
 * configured public address and falls back to request_origin, built from what the request itself
 * tells.
 */
#include "core/app_data/mcp_links.hpp"

#include <nlohmann/json.hpp>

#include "core/http/forwarded_headers.hpp"
#include "core/settings/settings_registry.hpp"
#include "util/utf8.hpp"
#include "web/request.hpp"

namespace qv::core {

bool is_mcp_request(const web::Request& request) {
  auto header = request.header(MCP_REQUEST_HEADER);
  return header && util::utf8::strip(*header) == "1";
}

std::string request_origin(const web::Request& request) {
  const std::string scheme = forwarded_proto(request).value_or("http");
  std::string host = forwarded_host(request).value_or("");
  if (host.empty())
    if (auto h = request.header("host")) host = util::utf8::strip(*h);
  if (host.empty()) {
    // The request URL's own host and port: the address the connection reached.
    const std::string address = request.local_address.empty() ? "127.0.0.1" : request.local_address;
    // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" with port
    // 8000 gives "[::1]:8000".
    host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    // A port of 0 counts as unknown and is left out.
    if (request.local_port) host += ":" + std::to_string(request.local_port);
  }
  std::string origin = scheme + "://" + host;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

std::string absolute_mcp_url(const web::Request& request, std::string_view value) {
  if (!is_mcp_request(request) || value.empty() || value.front() != '/') return std::string(value);
  if (auto origin = settings::get_quorvalen_public_url()) return *origin + std::string(value);
  return request_origin(request) + std::string(value);
}

Json absolute_mcp_result_links(const web::Request& request, const Json& payload) {
  Json out = payload;
  if (!out.is_object()) return out;
  // Only top-level fields are rewritten; one that is missing, null or not text stays as it was.
  for (const char* key : {"path", "edit_path", "preview_url"}) {
    auto it = out.find(key);
    if (it != out.end() && it->is_string()) *it = absolute_mcp_url(request, it->get<std::string>());
  }
  return out;
}

}  // namespace qv::core
