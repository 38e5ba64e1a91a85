#include <spdlog/spdlog.h>

#include "core/http/middlewares.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/user_config/env_refresh.hpp"
#include "core/user_config/user_config_file_snapshot.hpp"
#include "records/errors.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::core {

web::Middleware UserConfigSnapshotPinMiddleware() {
  return [](web::Request& request, const web::Next& next) {
    UserConfigSnapshotPin pin;
    return next(request);
  };
}

// Before every request, unless keys are locked, the user-configuration file is merged into the
// settings map, so that a change of the file (by an administrator, by another process, by hand)
// is live for the very request that follows it.
web::Middleware UserConfigEnvUpdateMiddleware() {
  return [](web::Request& request, const web::Next& next) {
    if (!settings::is_can_change_keys_locked()) {
      try {
        update_env_with_user_config();
      } catch (const records::ValidationError& e) {
        // A launcher value that does not fit its key: the request cannot run with a
        // configuration that every reader would reject.
        spdlog::error("User configuration refresh failed: {}", e.what());
        throw web::HttpError(500, "Internal Server Error");
      }
    }
    return next(request);
  };
}

}  // namespace qv::core
