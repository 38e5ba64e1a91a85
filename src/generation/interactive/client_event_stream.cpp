/*
 * Ties one database session to one streamed answer. The session opens on the first get(), the
 * wrapper rolls its transaction back when the stream fails, and it is released once the wrapper
 * has returned.
 */
#include "generation/interactive/client_event_stream.hpp"

#include <spdlog/spdlog.h>

#include "core/db/engine.hpp"
#include "core/streams/sse_stream.hpp"
#include "web/response.hpp"

namespace qv::generation {

core::db::DbSession& StreamDbSession::get() {
  // Later calls get the same session until release() empties the slot; a get() after that opens a
  // new one.
  if (!session_) session_.emplace(core::db::open_session());
  return *session_;
}

void StreamDbSession::rollback_open_transaction() noexcept {
  try {
    // A session that was not opened, or has no transaction, is left alone. An exception caught
    // here cannot leave a noexcept function.
    if (session_ && session_->in_transaction()) session_->rollback();
  } catch (const std::exception& e) {
    spdlog::warn("Stream session rollback failed: {}", e.what());
  }
}

void StreamDbSession::release() noexcept { session_.reset(); }

web::Response client_event_stream(ClientSseStream stream, std::string fallback_detail,
                                  std::shared_ptr<StreamDbSession> session) {
  return core::client_sse_response([stream = std::move(stream), fallback = std::move(fallback_detail),
                                    session = std::move(session)](const core::SseEmit& emit,
                                                                  const core::SseClientGone& client_gone) {
    // The guard ends every failure and a departed client itself, so the session is always given
    // back here.
    core::safe_sse_stream([&](const core::SseEmit& guarded) { stream(guarded, client_gone); }, nullptr, fallback,
                          [&] { session->rollback_open_transaction(); })(emit);
    session->release();
  });
}

}  // namespace qv::generation
