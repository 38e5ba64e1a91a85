#pragma once
// Most events of a long answer are text deltas that differ only in their text: the same keys,
// ids and indices around one string literal. Once a delta has been read the full way, the next
// one with the very same bytes before and after its text literal is read by checking that
// literal alone: it is the same JSON text with another string in the same place, which the
// full reader would take the same way.
//
// The remembered bytes may be a delta's JSON text, or a whole event as it came off the wire
// (its lines around that text): a string literal holds no line break, so the same bytes around
// another literal are the same lines with another string in the same place.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "llm/json_scan.hpp"
#include "llm/same_bytes.hpp"

namespace qv::llm {

class RepeatedFraming {
 public:
  // The remembered framing around one well-formed string literal, starting at `at` of `bytes`.
  struct Repeat {
    size_t end = 0;         // just past the remembered bytes after the literal
    json_scan::Span literal;  // from its opening quote to just past its closing one
    bool escaped = false;   // the literal holds an escape
  };
  // The repeat that starts at `at`, into `repeat`; false when the bytes there are anything else
  // (or end first). Filled in place: a small struct returned by value per event was read back
  // wider than it was written, which stalls the processor on every delta.
  bool repeat_at(std::string_view bytes, size_t at, Repeat& repeat) const {
    if (!known_ || bytes.size() - at < before_.size() + 1 + after_.size()) return false;
    if (!same_bytes(bytes.data() + at, before_.data(), before_.size())) return false;
    const size_t open = at + before_.size() - 1;
    bool escaped = false;
    const size_t close = json_scan::detail::skip_string(bytes, open, &escaped);
    if (close == json_scan::detail::NPOS || bytes.size() - close < after_.size() ||
        !same_bytes(bytes.data() + close, after_.data(), after_.size()))
      return false;
    repeat.literal.begin = open;
    repeat.literal.end = close;
    repeat.escaped = escaped;
    repeat.end = close + after_.size();
    return true;
  }

  // The text of a repeat's literal: the bytes between its quotes when it holds no escape, else
  // its decoding, kept here until the next call. None when it does not decode.
  std::optional<std::string_view> text_at(std::string_view bytes, const Repeat& repeat) {
    const json_scan::Span& at = repeat.literal;
    if (!repeat.escaped) return std::string_view(bytes.data() + at.begin + 1, at.end - at.begin - 2);
    return decoded(bytes.substr(at.begin, at.end - at.begin));
  }

  // The text of the delta `data`: by its framing when that repeats the last delta's, else by
  // `read_full` (std::optional<std::string>(std::string_view, json_scan::Span* literal)), whose
  // framing is then remembered. None when `read_full` finds no pure text delta. The text lies
  // in `data` or here, until the next call; `literal`, when given, is set to where it lies.
  template <class ReadFull>
  std::optional<std::string_view> text_delta(std::string_view data, ReadFull&& read_full, json_scan::Span* literal = nullptr) {
    if (Repeat repeat; repeat_at(data, 0, repeat) && repeat.end == data.size())
      if (std::optional<std::string_view> text = text_at(data, repeat)) {
        if (literal) *literal = repeat.literal;
        return text;
      }
    json_scan::Span at;
    std::optional<std::string> full = read_full(data, &at);
    if (!full) return std::nullopt;
    remember(data, at);
    if (literal) *literal = at;
    decoded_ = std::move(*full);
    return std::string_view(decoded_);
  }

  // Remembers the framing of `bytes`, whose text literal lies at `literal`.
  void remember(std::string_view bytes, json_scan::Span literal);
  bool known() const { return known_; }

 private:
  std::optional<std::string_view> decoded(std::string_view literal);  // kept in decoded_
  std::string before_;  // up to the literal's opening quote, with it
  std::string after_;   // from just past its closing quote
  bool known_ = false;
  std::string decoded_;  // the last text that is not the bytes of its literal
};

}  // namespace qv::llm
