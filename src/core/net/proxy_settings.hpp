#pragma once
// Which proxy the settings name for outgoing HTTP: the HTTP client hands it to libcurl, and a
// caller that pins a connection to a checked address asks first (a pinned call bypasses it).
#include <optional>
#include <string>
#include <string_view>

namespace qv::core::net {

// The proxy for URLs of this scheme ("http" or "https"): HTTPS_PROXY or HTTP_PROXY (either case),
// else ALL_PROXY; none when unset or empty. NO_PROXY is libcurl's to apply.
std::optional<std::string> configured_proxy(std::string_view scheme);

}  // namespace qv::core::net
