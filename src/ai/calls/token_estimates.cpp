#include "ai/calls/token_estimates.hpp"

#include <algorithm>
#include <cmath>

#include "ai/calls/content_readers.hpp"
#include "util/utf8.hpp"

namespace qv::ai::calls {

long long estimate_text_tokens(std::string_view text) {
  if (text.empty()) return 0;
  const double quarter = static_cast<double>(util::utf8::code_point_count(text)) / 4.0;
  // A quarter of an integer is exact in binary, so halves are real halves: round them to even.
  const double floor = std::floor(quarter);
  const double rest = quarter - floor;
  long long rounded = static_cast<long long>(floor);
  if (rest > 0.5 || (rest == 0.5 && rounded % 2 != 0)) ++rounded;
  return std::max<long long>(1, rounded);
}

long long estimate_thinking_tokens(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<long long>((text.size() + 3) / 4);
}

long long estimate_message_tokens(const std::vector<llm::Message>& messages) {
  long long total = 0;
  for (const auto& message : messages) total += estimate_text_tokens(extract_text(message).value_or(""));
  return total;
}

}  // namespace qv::ai::calls
