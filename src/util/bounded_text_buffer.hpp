#pragma once
// Keeps the last `limit` characters of a child process's output and counts what it dropped.
// Characters are Unicode code points. Bytes are decoded as UTF-8 as they arrive, each invalid
// sequence becoming one U+FFFD; a sequence split between two appends is completed by the next.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::core {

class BoundedTextBuffer {
 public:
  explicit BoundedTextBuffer(long long limit = 8192);

  // Text (UTF-8). Bytes still waiting for the rest of a sequence are decoded first, as U+FFFD.
  void append(std::string_view text);
  // Raw output bytes.
  void append_bytes(std::string_view bytes);

  // The kept text with surrounding white space removed; when anything was dropped,
  // "... [truncated N chars]\n" before it (and the whole stripped).
  std::string get() const;

  long long limit() const noexcept { return limit_; }
  // Dropped characters so far (an unfinished sequence is counted when it is decoded).
  std::size_t truncated_chars() const noexcept { return truncated_chars_; }

 private:
  void add_decoded(std::string_view text, std::size_t chars);
  void flush_pending();

  long long limit_;
  std::string kept_;             // valid UTF-8
  std::size_t kept_chars_ = 0;   // code points in kept_
  std::size_t truncated_chars_ = 0;
  std::string pending_;          // the start of a sequence cut off by the end of an append
};

}  // namespace qv::core
