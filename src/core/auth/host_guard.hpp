#pragma once
// Protection of a server that checks no caller (authentication switched off).
//
// Such a server is meant for the user's own machine. Two browser tricks would otherwise let any
// web page the user visits drive it: reading answers cross-origin (the answer to that is a CORS
// rule that admits only loopback origins when no front-end origin is configured), and DNS
// rebinding, where an attacker's host name resolves to 127.0.0.1 and the browser treats the
// server as that site. Rebinding is refused by the Host header: only loopback names and the
// hosts of the configured public URLs (a deployment behind a reverse proxy) are served.
#include <optional>
#include <string>
#include <string_view>

namespace qv::core {

// The host name of a Host header value or URL authority, lower case, without port or brackets.
std::string host_name_of(std::string_view host_and_port);

// localhost (and *.localhost), 127.0.0.0/8, ::1.
bool is_loopback_host_name(std::string_view host_name);

// An Origin header value ("http://localhost:3000") whose host is a loopback name.
bool is_loopback_origin(std::string_view origin);

// The Host header may be served with authentication off: a loopback name, or the host of
// NEXT_PUBLIC_URL, NEXT_PUBLIC_FAST_API or QUORVALEN_PUBLIC_URL.
bool is_allowed_unauthenticated_host(std::string_view host_header);

inline constexpr std::string_view HOST_NOT_ALLOWED_DETAIL = "Host not allowed";

}  // namespace qv::core
