#pragma once
// The application's middlewares (outermost first in the chain: configuration pin, icon
// fallback, request gate, configuration refresh; CORS comes from the web layer).
#include <filesystem>

#include "web/middleware.hpp"

namespace qv::core {

// A 404 for a path under /static/icons/ is answered with static/icons/placeholder.svg (200,
// image/svg+xml) when that file exists under `static_root`'s parent working directory.
web::Middleware static_icon_fallback_middleware(std::filesystem::path placeholder_svg);

// The request gate: authentication, admin-only paths, owner context and /app_data rules.
web::Middleware SessionAuthMiddleware();
// The gate stays non-blocking for requests it passes without identifying a caller (public
// paths, preflights) and, with authentication off, while no cloud forwarding hook is set.
bool request_gate_never_blocks(const web::Request& request);

// Holds a UserConfigSnapshotPin for the request: the gate, the refresh and the route look at
// the user-configuration file once between them instead of once each.
web::Middleware UserConfigSnapshotPinMiddleware();

// Merges the user-configuration file into the settings before every request.
web::Middleware UserConfigEnvUpdateMiddleware();

}  // namespace qv::core
