#include "llm/sse_reader.hpp"

namespace qv::llm {

bool SseDataReader::feed(std::string_view bytes, const OnData& on_data) {
  pending_.append(bytes);
  size_t start = 0;
  for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string_view line(pending_.data() + start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!take_line(line, on_data)) {
      pending_.clear();
      return false;
    }
  }
  pending_.erase(0, start);
  return true;
}

bool SseDataReader::finish(const OnData& on_data) {
  if (!pending_.empty()) {
    std::string last = std::move(pending_);
    pending_.clear();
    if (!last.empty() && last.back() == '\r') last.pop_back();
    if (!take_line(last, on_data)) return false;
  }
  return dispatch(on_data);
}

bool SseDataReader::take_line(std::string_view line, const OnData& on_data) {
  if (line.empty()) return dispatch(on_data);
  if (!line.starts_with("data:")) return true;  // comments, event names, ids, retry
  line.remove_prefix(5);
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (has_data_) data_ += '\n';
  data_.append(line);
  has_data_ = true;
  return true;
}

bool SseDataReader::dispatch(const OnData& on_data) {
  if (!has_data_) return true;
  // Handed out in place and cleared afterwards, so the buffer is reused for every event.
  has_data_ = false;
  const bool go_on = on_data(data_);
  data_.clear();
  return go_on;
}

}  // namespace qv::llm
