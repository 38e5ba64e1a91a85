/*
 * Cleans setting texts and reads them as optionals, where an empty result stands for "not set".
 * parse_decimal_integer answers none for any bad text, and optional_int_setting builds on it,
 * narrowing to int and turning such a failure into HTTP 400.
 */
#include "ai/config/setting_text.hpp"

#include <charconv>
#include <limits>

#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::ai::config {

std::string trim_blanks(std::string_view text) { return util::utf8::strip(text); }

std::string to_lower_ascii(std::string_view text) { return util::utf8::ascii_lower(text); }

std::optional<std::string> non_empty(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto t = trim_blanks(*value);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<long long> parse_decimal_integer(std::string_view text) {
  const std::string t = trim_blanks(text);
  std::string_view digits = t;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Every remaining character must be a digit, which rejects "12x", "1.5" and "+-5".
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Parse with the sign so that the most negative value still fits.
  const std::string signed_text = (negative ? "-" : "") + std::string(digits);
  long long value = 0;
  // from_chars accepts a leading minus but no plus, so signed_text carries only a minus. Overflow
  // shows up in ec.
  const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

std::optional<int> optional_int_setting(const std::optional<std::string>& value) {
  // Blank is sorted out first, because the parser answers none for blank and for malformed text
  // alike.
  if (!value || trim_blanks(*value).empty()) return std::nullopt;
  const auto parsed = parse_decimal_integer(*value);
  if (!parsed || *parsed < std::numeric_limits<int>::min() || *parsed > std::numeric_limits<int>::max())
    throw web::HttpError(400, "Invalid integer value: " + *value);
  return static_cast<int>(*parsed);
}

}  // namespace qv::ai::config
