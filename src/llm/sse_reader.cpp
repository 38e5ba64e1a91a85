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
      in_place_ = false;
      return false;
    }
  }
  keep_data();  // what waits for the next bytes must not point into them
  pending_.erase(0, start);
  return true;
}

bool SseDataReader::finish(const OnData& on_data) {
  if (!pending_.empty()) {
    std::string last = std::move(pending_);
    pending_.clear();
    if (!last.empty() && last.back() == '\r') last.pop_back();
    if (!take_line(last, on_data)) return false;
    return dispatch(on_data);  // before `last` goes
  }
  return dispatch(on_data);
}

bool SseDataReader::take_line(std::string_view line, const OnData& on_data) {
  if (line.empty()) return dispatch(on_data);
  if (!line.starts_with("data:")) return true;  // comments, event names, ids, retry
  line.remove_prefix(5);
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (!has_data_) {
    // An event's first data line is handed out where it lies unless another follows.
    in_place_line_ = line;
    in_place_ = true;
    has_data_ = true;
    return true;
  }
  keep_data();
  data_ += '\n';
  data_.append(line);
  return true;
}

bool SseDataReader::dispatch(const OnData& on_data) {
  if (!has_data_) return true;
  // Handed out in place and cleared afterwards, so the buffer is reused for every event.
  has_data_ = false;
  const bool go_on = on_data(in_place_ ? in_place_line_ : std::string_view(data_));
  in_place_ = false;
  data_.clear();
  return go_on;
}

void SseDataReader::keep_data() {
  if (!in_place_) return;
  data_.assign(in_place_line_);
  in_place_ = false;
}

}  // namespace qv::llm
