#include "generation/interactive/client_event_stream.hpp"

#include <spdlog/spdlog.h>

#include "core/db/engine.hpp"
#include "core/owner/owner_context.hpp"
#include "core/streams/sse.hpp"
#include "core/streams/sse_stream.hpp"
#include "web/response.hpp"

namespace qv::generation {

core::db::DbSession& StreamDbSession::get() {
  if (!session_) session_.emplace(core::db::open_session());
  return *session_;
}

void StreamDbSession::rollback_open_transaction() noexcept {
  try {
    if (session_ && session_->in_transaction()) session_->rollback();
  } catch (const std::exception& e) {
    spdlog::warn("Stream session rollback failed: {}", e.what());
  }
}

void StreamDbSession::release() noexcept { session_.reset(); }

web::Response client_event_stream(ClientSseStream stream, std::string fallback_detail,
                                  std::shared_ptr<StreamDbSession> session) {
  auto producer = core::bind_owner_context([stream = std::move(stream), fallback = std::move(fallback_detail),
                                            session = std::move(session)](web::StreamWriter& writer) {
    const ai::calls::DisconnectChecker client_gone = ai::calls::disconnect_checker_for(writer);
    core::SseStream guarded = core::safe_sse_stream(
        [&](const core::SseEmit& emit) { stream(emit, client_gone); }, nullptr, fallback,
        [&] { session->rollback_open_transaction(); });
    core::sse_producer(std::move(guarded))(writer);
    session->release();
  });
  return web::Response::stream(std::string(core::SSE_MEDIA_TYPE), std::move(producer));
}

}  // namespace qv::generation
