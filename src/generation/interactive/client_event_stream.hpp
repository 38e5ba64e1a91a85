#pragma once
// An event-stream answer for a step of the interactive road. The stream runs on the web layer's
// own producer thread, so it gets the request's owner context and the writer's departed-client
// test (handed to model calls, which then stop the provider transfer); it is wrapped by
// safe_sse_stream, so a failure becomes one error frame and a departed client ends it quietly.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ai/calls/disconnect_checker.hpp"
#include "core/db/session.hpp"
#include "core/streams/safe_sse_stream.hpp"

namespace qv::web {
class Response;
}

namespace qv::generation {

using core::ClientSseStream;

// The database session of one stream: opened when first needed, so a stream that waits on the
// model holds no pooled connection; what a failure leaves open is rolled back.
class StreamDbSession {
 public:
  core::db::DbSession& get();
  void rollback_open_transaction() noexcept;
  // Gives the connection back to the pool.
  void release() noexcept;

 private:
  std::optional<core::db::DbSession> session_;
};

// `fallback_detail` is the error frame's detail for failures that are not HTTP errors; the
// session's open transaction is rolled back before that frame.
web::Response client_event_stream(ClientSseStream stream, std::string fallback_detail,
                                  std::shared_ptr<StreamDbSession> session);

}  // namespace qv::generation
