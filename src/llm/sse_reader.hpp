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
  // The stream ended: an event that was not closed by a blank line is delivered still.
  bool finish(const OnData& on_data);

 private:
  bool take_line(std::string_view line, const OnData& on_data);
  bool dispatch(const OnData& on_data);
  void keep_data();      // copies an in-place data line into data_
  std::string pending_;  // an open line: the bytes after the last line break
  std::string data_;     // data lines of the current event, joined by "\n"
  bool has_data_ = false;
  // The current event's only data line so far, still inside the bytes being read (no copy).
  std::string_view in_place_line_;
  bool in_place_ = false;
};

}  // namespace qv::llm
