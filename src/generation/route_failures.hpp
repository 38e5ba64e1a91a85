#pragma once
// The last line of a generation route: HTTP errors and validation answers pass as they are;
// anything else is logged after the route's own words and answered as the route's plain 500, so that
// no internal text reaches the client.
#include <spdlog/spdlog.h>

#include <exception>
#include <string>
#include <string_view>

#include "web/http_error.hpp"
#include "web/response.hpp"

namespace qv::generation {

template <class F>
web::Response answering_unexpected_failures(std::string_view log_prefix, std::string_view detail, F&& handle) {
  try {
    return handle();
  } catch (const web::HttpError&) {
    throw;
  } catch (const web::RequestValidationError&) {
    throw;
  } catch (const std::exception& e) {
    spdlog::error("{}: {}", log_prefix, e.what());
    throw web::HttpError(500, std::string(detail));
  }
}

}  // namespace qv::generation
