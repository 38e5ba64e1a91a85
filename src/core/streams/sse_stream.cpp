#include "core/streams/sse_stream.hpp"

#include <string>
#include <utility>

#include "core/streams/sse.hpp"
#include "web/response.hpp"

namespace qv::core {

web::StreamProducer sse_producer(SseStream stream) {
  return [stream = std::move(stream)](web::StreamWriter& writer) {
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

}  // namespace qv::core
