#include "ai/cloud_proxy/completion_scanner.hpp"
#include "json/parse.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace qv::ai::cloud_proxy {

namespace {

// The frame's "data: " lines joined with line feeds, read as JSON.
Json frame_payload(std::string frame) {
  std::string lf;
  lf.reserve(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == '\r' && i + 1 < frame.size() && frame[i + 1] == '\n') continue;
    lf += frame[i];
  }
  std::string data;
  bool first = true;
  std::size_t start = 0;
  while (start <= lf.size()) {
    std::size_t end = lf.find('\n', start);
    if (end == std::string::npos) end = lf.size();
    const std::string_view line(lf.data() + start, end - start);
    if (line.starts_with("data: ")) {
      if (!first) data += '\n';
      data += line.substr(6);
      first = false;
    }
    start = end + 1;
  }
  return qv::json::parse_or_discarded(data);
}

}  // namespace

std::vector<Json> CompletionScanner::feed(std::string_view chunk) {
  std::vector<Json> events;
  // The tail before this chunk holds no frame end, except one that this chunk completes.
  std::size_t search_from = buffer_.empty() ? 0 : buffer_.size() - 1;
  buffer_.append(chunk);
  std::size_t consumed = 0;
  for (;;) {
    const std::size_t end = buffer_.find("\n\n", std::max(consumed, search_from));
    if (end == std::string::npos) break;
    Json payload = frame_payload(buffer_.substr(consumed, end - consumed));
    consumed = end + 2;
    // The type read as text rather than through Json's comparison with a literal: GCC 12 at -O3
    // takes that comparison's binary branch for an out-of-bounds read and fails the build.
    const auto type = payload.is_object() ? payload.find("type") : payload.end();
    if (type != payload.end() && type->is_string() && type->get_ref<const std::string&>() == "complete")
      events.push_back(std::move(payload));
  }
  buffer_.erase(0, consumed);
  if (buffer_.size() > limit_) {
    buffer_.clear();
    buffer_.shrink_to_fit();
    throw CompletionScanOverflow("an event-stream frame is larger than " + std::to_string(limit_) + " bytes");
  }
  return events;
}

}  // namespace qv::ai::cloud_proxy
