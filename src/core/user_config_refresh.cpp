#include "core/middlewares.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::core {

// The per-request merge of the user-configuration file is not wired in yet: requests pass.
web::Middleware UserConfigEnvUpdateMiddleware() {
  return [](web::Request& request, const web::Next& next) { return next(request); };
}

}  // namespace qv::core
