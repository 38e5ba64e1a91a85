#include "llm/repeated_framing.hpp"

namespace qv::llm {

std::optional<std::string> RepeatedFraming::text_of(std::string_view data) const {
  if (!known_ || data.size() < before_.size() + 1 + after_.size()) return std::nullopt;
  if (!data.starts_with(before_) || !data.ends_with(after_)) return std::nullopt;
  // The literal must close exactly where the remembered bytes resume: a quote inside the text
  // that ends it early makes another JSON text.
  const size_t open = before_.size() - 1;
  bool escaped = false;
  const size_t end = json_scan::detail::skip_string(data, open, &escaped);
  if (end != data.size() - after_.size()) return std::nullopt;
  if (!escaped) return std::optional<std::string>(std::in_place, data.data() + open + 1, end - open - 2);  // built where it is returned
  return json_scan::string_value(data.substr(open, end - open));
}

void RepeatedFraming::remember(std::string_view data, json_scan::Span literal) {
  known_ = literal.begin < literal.end && literal.end <= data.size() && data[literal.begin] == '"';
  if (!known_) return;
  // Assigned into the same buffers: a stream whose framing changes allocates no more for it.
  before_.assign(data.substr(0, literal.begin + 1));
  after_.assign(data.substr(literal.end));
}

}  // namespace qv::llm
