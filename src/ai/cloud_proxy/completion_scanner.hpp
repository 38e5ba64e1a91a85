#pragma once
// Watches a forwarded event stream for its completion events: frames end at a blank line, the
// "data: " lines of a frame joined with line feeds are read as a JSON object, and one whose
// `type` is "complete" is a completion event. Only the unfinished tail of the stream is kept,
// and that tail is limited: a stream that never ends a frame fails instead of filling memory.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::ai::cloud_proxy {

inline constexpr std::size_t MAX_COMPLETION_SCAN_BYTES = 16u << 20;

class CompletionScanOverflow : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CompletionScanner {
 public:
  explicit CompletionScanner(std::size_t limit = MAX_COMPLETION_SCAN_BYTES) : limit_(limit) {}
  // The completion events that this chunk finished, in stream order. Throws
  // CompletionScanOverflow when the unfinished frame grows past the limit.
  std::vector<Json> feed(std::string_view chunk);

 private:
  std::size_t limit_;
  std::string buffer_;
};

}  // namespace qv::ai::cloud_proxy
