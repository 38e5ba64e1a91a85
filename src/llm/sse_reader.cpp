#include "llm/sse_reader.hpp"

namespace qv::llm {

namespace {

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

bool SseDataReader::feed(std::string_view bytes, const OnData& on_data) {
  size_t used = 0;
  return read(bytes, on_data, false, used);
}

bool SseDataReader::feed_event(std::string_view bytes, const OnData& on_data, size_t& used) {
  return read(bytes, on_data, true, used);
}

bool SseDataReader::read(std::string_view bytes, const OnData& on_data, bool one_event, size_t& used) {
  const auto stop = [&] {
    pending_.clear();
    in_place_ = false;
    return false;
  };
  used = bytes.size();
  dispatched_ = false;
  size_t start = 0;
  if (!pending_.empty()) {
    // The line an earlier read left open ends in this one, or goes on past it.
    const size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      pending_.append(bytes);
      return true;
    }
    pending_.append(bytes.substr(0, nl));
    if (!take_line(without_cr(pending_), on_data)) return stop();
    keep_data();  // a data line read from pending_ must outlive it
    pending_.clear();
    start = nl + 1;
  }
  // Lines complete in these bytes are read where they lie; only an open last line is copied.
  for (size_t nl; !(one_event && dispatched_) && (nl = bytes.find('\n', start)) != std::string_view::npos;) {
    if (!take_line(without_cr(bytes.substr(start, nl - start)), on_data)) return stop();
    start = nl + 1;
    // The blank line that ends an event most often follows at once: taken without a search.
    if (!(one_event && dispatched_) && start < bytes.size() && bytes[start] == '\n') {
      if (!dispatch(on_data)) return stop();
      ++start;
    }
  }
  if (one_event && dispatched_) {
    used = start;  // what follows is the next event's, and is read from where it lies
    return true;
  }
  keep_data();  // what waits for the next bytes must not point into them
  pending_.assign(bytes.substr(start));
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
  dispatched_ = true;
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
