#pragma once
// The wrapper for event streams whose response has already started: the HTTP status is sent,
// so a failure can only travel as one error frame at the end of the stream.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <spdlog/fwd.h>

#include "core/streams/sse_stream.hpp"
#include "json/json_fwd.hpp"

namespace qv::core {

// Clean-up to run when the stream fails.
using SseErrorCleanup = std::function<void()>;
// Extra SSEErrorResponse fields for a failure (an object; other members are ignored).
using SseErrorMetadata = std::function<Json(const std::exception_ptr& failure)>;

// Passes every frame of `stream` through. When the client goes away the wrapped stream ends
// quietly (logged at info as "SSE stream cancelled by client"). Any other failure is logged,
// `on_error` runs, and one SSEErrorResponse frame ends the stream: its detail is an HTTP
// error's own detail, else `error_detail`, and its other fields come from `error_metadata`.
// Failures of `on_error` and `error_metadata` are logged and ignored. A null logger means the
// default logger.
SseStream safe_sse_stream(SseStream stream, std::shared_ptr<spdlog::logger> logger,
                          std::string error_detail, SseErrorCleanup on_error = {},
                          SseErrorMetadata error_metadata = {});

}  // namespace qv::core
