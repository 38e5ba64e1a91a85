#include <string_view>

#include "core/http/middlewares.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::core {

web::Middleware static_icon_fallback_middleware(std::filesystem::path placeholder_svg) {
  return [placeholder = std::move(placeholder_svg)](web::Request& request, const web::Next& next) {
    web::Response response = next(request);
    if (response.status != 404 || !std::string_view(request.path).starts_with("/static/icons/")) return response;
    std::error_code ec;
    // Checked per miss, not at start: the placeholder may be installed while the server runs.
    if (!std::filesystem::is_regular_file(placeholder, ec)) return response;
    try {
      return web::Response::send_file(placeholder, "image/svg+xml");
    } catch (const std::exception&) {
      return response;
    }
  };
}

}  // namespace qv::core
