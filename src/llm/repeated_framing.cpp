#include "llm/repeated_framing.hpp"

namespace qv::llm {

void RepeatedFraming::remember(std::string_view bytes, json_scan::Span literal) {
  known_ = literal.begin < literal.end && literal.end <= bytes.size() && bytes[literal.begin] == '"';
  if (!known_) return;
  // Assigned into the same buffers: a stream whose framing changes allocates no more for it.
  before_.assign(bytes.substr(0, literal.begin + 1));
  after_.assign(bytes.substr(literal.end));
}

std::optional<std::string_view> RepeatedFraming::decoded(std::string_view literal) {
  std::optional<std::string> text = json_scan::string_value(literal);
  if (!text) return std::nullopt;
  decoded_ = std::move(*text);
  return std::string_view(decoded_);
}

}  // namespace qv::llm
