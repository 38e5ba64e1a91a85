#pragma once
// Event streams as producers of frame texts. A stream is a function that hands each frame to
// an emit function; when the client has gone away, emit throws SseCancelled, which unwinds the
// producer from wherever it is and is stopped by sse_producer (or safe_sse_stream).
#include <functional>
#include <string_view>

#include "web/stream.hpp"

namespace qv::web {
class Response;
}

namespace qv::core {

// The client went away (or the server is shutting down). Deliberately no std::exception, so a
// producer's `catch (const std::exception&)` around its own work does not swallow it.
struct SseCancelled {};

using SseEmit = std::function<void(std::string_view frame)>;
using SseStream = std::function<void(const SseEmit& emit)>;

// Runs the stream on the web layer's writer, one write per frame. A refused write becomes
// SseCancelled inside the stream and ends it quietly here; any other failure is the web
// layer's to handle.
web::StreamProducer sse_producer(SseStream stream);

// A "text/event-stream" response fed by the stream.
web::Response sse_response(SseStream stream, int status = 200);

// True once the stream's client has gone (the writer's own test). Model calls inside a stream
// ask it to stop their provider transfer instead of writing into a closed connection.
using SseClientGone = std::function<bool()>;
using ClientSseStream = std::function<void(const SseEmit& emit, const SseClientGone& client_gone)>;

// The "text/event-stream" response of a route whose stream runs on the web layer's producer
// thread: under the owner context of the request (taken now), told when the client has gone.
// Guarding it (safe_sse_stream) is the stream's own choice, as its failure texts are its own.
web::Response client_sse_response(ClientSseStream stream);

}  // namespace qv::core
