#pragma once
// What a reverse proxy in front of the server says about the request it passed on: the host the
// client addressed and the scheme it used, from X-Forwarded-Host / X-Forwarded-Proto or the
// standard Forwarded field ("host=" and "proto=" of its first element, the proxy nearest the
// client). A browser page cannot set these fields on a cross-site request without a CORS
// preflight, which only trusted origins pass; so they describe the proxy's view, not a page's.
#include <optional>
#include <string>

namespace qv::web {
class Request;
}

namespace qv::core {

// The host (with its port when one was given) the client addressed; none when no proxy says.
std::optional<std::string> forwarded_host(const web::Request& request);

// "http" or "https" in lower case as the proxy says; none when it says nothing usable.
std::optional<std::string> forwarded_proto(const web::Request& request);

}  // namespace qv::core
