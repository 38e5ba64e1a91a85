#pragma once
// How a model call learns that the HTTP client it works for has gone: a predicate that turns
// true once the client left. Streamed calls ask it between events and stop the provider call.
#include <functional>

namespace qv::ai::calls {

using DisconnectChecker = std::function<bool()>;

// The longest wait for the next stream event before the predicate is asked again.
inline constexpr double CLIENT_DISCONNECT_POLL_SECONDS = 0.1;

// An event stream's predicate is core::SseClientGone (core/streams/sse_stream.hpp), the same type.

// Asks the predicate (when there is one) and throws core::SseCancelled when the client has gone:
// the same unwinding an event stream's writer uses, so a stream producer ends quietly.
void raise_if_disconnected(const DisconnectChecker& checker);

}  // namespace qv::ai::calls
