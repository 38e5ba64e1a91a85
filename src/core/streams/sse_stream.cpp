/*
 * Adapts stream functions to the web layer's writer by giving them an emit that throws once a
 * write is refused.
 */
#include "core/streams/sse_stream.hpp"

#include <string>
#include <utility>

#include "core/owner/owner_context.hpp"
#include "core/streams/sse.hpp"
#include "web/response.hpp"

namespace qv::core {

web::StreamProducer sse_producer(SseStream stream) {
  return [stream = std::move(stream)](web::StreamWriter& writer) {
    // Holds the writer by reference, so a stream must not keep emit beyond its own call.
    const SseEmit emit = [&writer](std::string_view frame) {
      if (!writer.write(frame)) throw SseCancelled{};
    };
    try {
      stream(emit);
    } catch (const SseCancelled&) {
    }
  };
}

web::Response sse_response(SseStream stream, int status) {
  return web::Response::stream(std::string(SSE_MEDIA_TYPE), sse_producer(std::move(stream)), status);
}

web::Response client_sse_response(ClientSseStream stream) {
  auto producer = bind_owner_context([stream = std::move(stream)](web::StreamWriter& writer) {
    const SseClientGone client_gone = [&writer] { return writer.disconnected(); };
    // The inner producer is built and run within this statement, so its captures by reference stay
    // valid.
    sse_producer([&](const SseEmit& emit) { stream(emit, client_gone); })(writer);
  });
  return web::Response::stream(std::string(SSE_MEDIA_TYPE), std::move(producer));
}

}  // namespace qv::core
