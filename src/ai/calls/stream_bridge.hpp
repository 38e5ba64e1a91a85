#pragma once
// The bridge between a streamed model call and the request that waits for it. Request handlers
// are blocking code on a worker thread; the model client's stream blocks in next() until the
// provider sends something. A pump thread carries the stream's events onto a queue so the
// request's thread can wait with a time-out and ask the disconnect predicate in between; when
// the client has gone (or the consumer stops early) the model stream is closed, which aborts
// the provider transfer.
#include <memory>
#include <optional>

#include "ai/calls/disconnect_checker.hpp"
#include "llm/llm_client.hpp"

namespace qv::ai::calls {

class LlmEventStream {
 public:
  // Starts the streamed call at once.
  LlmEventStream(llm::LlmClient& client, DisconnectChecker disconnect_checker, const llm::GenerateRequest& request);
  LlmEventStream(LlmEventStream&&) noexcept;
  LlmEventStream& operator=(LlmEventStream&&) noexcept;
  LlmEventStream(const LlmEventStream&) = delete;
  LlmEventStream& operator=(const LlmEventStream&) = delete;
  ~LlmEventStream();  // stops the provider call when it is still running

  // The next event; none once the stream has ended. Raises the call's failure (LlmError, ...),
  // and core::SseCancelled once the disconnect predicate reports the client gone.
  std::optional<llm::StreamEvent> next();

  // Stops the provider call and the pump. Safe to call more than once.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

LlmEventStream stream_generate_events(llm::LlmClient& client, DisconnectChecker disconnect_checker,
                                      const llm::GenerateRequest& request);

}  // namespace qv::ai::calls
