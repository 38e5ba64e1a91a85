#pragma once
// Most events of a long answer are text deltas that differ only in their text: the same keys,
// ids and indices around one string literal. Once a delta has been read the full way, the next
// one with the very same bytes before and after its text literal is read by checking that
// literal alone: it is the same JSON text with another string in the same place, which the
// full reader would take the same way.
#include <optional>
#include <string>
#include <string_view>

#include "llm/json_scan.hpp"

namespace qv::llm {

class RepeatedFraming {
 public:
  // The text of the delta `data`: by its framing when that repeats the last delta's, else by
  // `read_full` (std::optional<std::string>(std::string_view, json_scan::Span* literal)), whose
  // framing is then remembered. None when `read_full` finds no pure text delta.
  template <class ReadFull>
  std::optional<std::string> text_delta(std::string_view data, ReadFull&& read_full) {
    // One named result on every path, built in place in the caller's: a delta's text is not
    // moved once more on its way out.
    std::optional<std::string> text = text_of(data);
    if (!text) {
      json_scan::Span literal;
      text = read_full(data, &literal);
      if (text) remember(data, literal);
    }
    return text;
  }

  // The text of `data` when it is the remembered framing around one well-formed string
  // literal; none otherwise (it is then to be read the full way).
  std::optional<std::string> text_of(std::string_view data) const;
  // Remembers the framing of `data`, a text delta read the full way whose text literal lies at
  // `literal`.
  void remember(std::string_view data, json_scan::Span literal);

 private:
  std::string before_;  // up to the literal's opening quote, with it
  std::string after_;   // from just past its closing quote
  bool known_ = false;
};

}  // namespace qv::llm
