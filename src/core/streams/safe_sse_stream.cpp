/*
 * Wraps a stream function in another one that turns a failure into log entries and a last error
 * frame. The failure is kept as an exception_ptr, so logging, clean-up, metadata lookup and the
 * final emit run in that order after the catch block has ended. The helpers rethrow the pointer to
 * find out what was thrown.
 */
#include "core/streams/safe_sse_stream.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>
#include <utility>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/http/api_error.hpp"
#include "core/streams/sse.hpp"
#include "web/http_error.hpp"

namespace qv::core {
namespace {

// __cxa_demangle returns a malloc'd buffer, so the name is copied before it is freed. If
// demangling fails, the mangled name is used and free gets a null pointer, which is allowed.
std::string type_name(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

// What the log shows of a failure: its type and message, on the line after the log message.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return type_name(typeid(e)) + ": " + e.what();
  } catch (...) {
    // Reached for thrown values that are not std::exception; throw 5 is logged as "int". The type
    // can only be asked for inside the handler.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? type_name(*type) : std::string("unknown failure");
  }
}

// Only an HttpError's detail reaches the client; the text of other exceptions goes to the log
// alone.
std::string error_frame_detail(const std::exception_ptr& failure, const std::string& fallback) {
  try {
    std::rethrow_exception(failure);
  } catch (const web::HttpError& e) {
    return http_detail_text(e.detail);
  } catch (...) {
    return fallback;
  }
}

}  // namespace

SseStream safe_sse_stream(SseStream stream, std::shared_ptr<spdlog::logger> logger,
                          std::string error_detail, SseErrorCleanup on_error,
                          SseErrorMetadata error_metadata) {
  if (!logger) logger = spdlog::default_logger();
  return [stream = std::move(stream), logger = std::move(logger),
          error_detail = std::move(error_detail), on_error = std::move(on_error),
          error_metadata = std::move(error_metadata)](const SseEmit& emit) {
    std::exception_ptr failure;
    try {
      // SseCancelled needs its own handler ahead of catch (...), or a client leaving would count
      // as a failure and run the clean-up.
      stream(emit);
      return;
    } catch (const SseCancelled&) {
      logger->info("SSE stream cancelled by client");
      return;
    } catch (...) {
      failure = std::current_exception();
    }
    logger->error("SSE stream failed after response started\n{}", failure_text(failure));

    if (on_error) {
      try {
        on_error();
      } catch (...) {
        logger->error("SSE stream error cleanup failed\n{}", failure_text(std::current_exception()));
      }
    }

    SSEErrorResponse frame;
    frame.detail = error_frame_detail(failure, error_detail);
    if (error_metadata) {
      try {
        // Cannot replace the detail set above, since set_fields reads only the optional fields.
        frame.set_fields(error_metadata(failure));
      } catch (...) {
        logger->error("SSE stream error metadata lookup failed\n{}",
                      failure_text(std::current_exception()));
      }
    }

    try {
      // The client may have left by now, so this emit can be cancelled too. Other exceptions from
      // it pass to the caller.
      emit(frame.to_string());
    } catch (const SseCancelled&) {
      logger->info("SSE stream cancelled by client");
    }
  };
}

}  // namespace qv::core
