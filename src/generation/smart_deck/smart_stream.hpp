#pragma once
// The event stream of a Smart deck: the stored slides are replayed at once, the sources are
// gathered, and the Smart deck engine writes the rest while every accepted slide is stored
// before its "slide_html" event goes out. A deck whose stream stopped (client gone, server
// stopped, model failure) resumes after its stored slides when the stream is opened again.
#include <string_view>

#include "ai/calls/disconnect_checker.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/streams/sse_stream.hpp"

namespace qv::web {
class Response;
}

namespace qv::generation {

inline constexpr std::string_view SMART_STREAM_FAILURE_DETAIL = "Failed to generate the Smart presentation. Please try again.";
inline constexpr long long SMART_SOURCE_CONTEXT_LIMIT = 90000;  // characters

// The events for the deck, guarded: a failure after the stream started becomes one "error"
// event with the generation's metadata (status, type, whether a retry may help, slides stored
// and slides wanted). The slide count is fixed here. `disconnect_checker` (none for streams
// read inside the server) stops the model call once the client has gone. The stream holds no
// database session between its steps.
core::SseStream smart_presentation_events(core::db::PresentationModel presentation,
                                          ai::calls::DisconnectChecker disconnect_checker);

// The "text/event-stream" answer for a Smart deck, run on the stream's own thread under the
// caller's owner context.
web::Response stream_smart_presentation(core::db::PresentationModel presentation);

}  // namespace qv::generation
