#include "ai/calls/disconnect_checker.hpp"

#include "core/streams/sse_stream.hpp"
#include "web/stream.hpp"

namespace qv::ai::calls {

DisconnectChecker disconnect_checker_for(const web::StreamWriter& writer) {
  return [&writer] { return writer.disconnected(); };
}

void raise_if_disconnected(const DisconnectChecker& checker) {
  if (checker && checker()) throw core::SseCancelled{};
}

}  // namespace qv::ai::calls
