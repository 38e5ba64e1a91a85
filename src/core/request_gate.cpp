#include "core/middlewares.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::core {

// Authentication is not wired in yet: every request passes.
web::Middleware SessionAuthMiddleware() {
  return [](web::Request& request, const web::Next& next) { return next(request); };
}

}  // namespace qv::core
