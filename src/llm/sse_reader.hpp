#pragma once
// Reads an incoming event stream (text/event-stream) chunk by chunk and hands over the data of
// each event. Only data matters to model streams: event names, ids and comments are skipped.
#include <functional>
#include <string>
#include <string_view>

namespace qv::llm {

class SseDataReader {
 public:
  // Returning false stops the reading; feed() and finish() then answer false.
  using OnData = std::function<bool(std::string_view data)>;

  // Takes the next bytes as they came off the wire (an event or a line may be split anywhere).
  bool feed(std::string_view bytes, const OnData& on_data);
  // The same, but only up to the end of the first event handed over (just past the blank line
  // that ends it), or all of `bytes` when none ends in them: how far it read goes to `used`.
  bool feed_event(std::string_view bytes, const OnData& on_data, size_t& used);
  // The stream ended: an event that was not closed by a blank line is delivered still.
  bool finish(const OnData& on_data);

  // Nothing of an event or a line is held: the next bytes start a new event as far as the
  // reader can tell (lines without data before it, such as an event name, change nothing).
  bool between_events() const { return pending_.empty() && !has_data_; }

 private:
  bool read(std::string_view bytes, const OnData& on_data, bool one_event, size_t& used);
  bool take_line(std::string_view line, const OnData& on_data);
  bool dispatch(const OnData& on_data);
  void keep_data();      // copies an in-place data line into data_
  std::string pending_;  // an open line: the bytes after the last line break
  std::string data_;     // data lines of the current event, joined by "\n"
  bool has_data_ = false;
  bool dispatched_ = false;  // an event was handed over in this read
  // The current event's only data line so far, still inside the bytes being read (no copy).
  std::string_view in_place_line_;
  bool in_place_ = false;
};

}  // namespace qv::llm
