/*
 * Turns a true answer of the predicate into an exception; an empty predicate passes.
 */
#include "ai/calls/disconnect_checker.hpp"

#include "core/streams/sse_stream.hpp"

namespace qv::ai::calls {

void raise_if_disconnected(const DisconnectChecker& checker) {
  if (checker && checker()) throw core::SseCancelled{};
}

}  // namespace qv::ai::calls
