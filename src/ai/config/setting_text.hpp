#pragma once
// Small reading rules shared by the provider configuration: trimming, "set and non-empty", and
// optional integers with the error text the configuration answers.
#include <optional>
#include <string>
#include <string_view>

namespace qv::ai::config {

// Surrounding white space removed (Unicode white space, as settings files may hold any).
std::string trim_blanks(std::string_view text);
std::string to_lower_ascii(std::string_view text);

// The value when it is set and not the empty text (blanks count as a value).
std::optional<std::string> non_empty(const std::optional<std::string>& value);
// The trimmed value when that is not empty.
std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& value);

// A decimal integer with optional sign and surrounding blanks; none for anything else,
// including values outside the range of long long.
std::optional<long long> parse_decimal_integer(std::string_view text);

// Not set or blank: none. Otherwise a decimal integer that fits an int, else HTTP 400
// "Invalid integer value: <value as set>".
std::optional<int> optional_int_setting(const std::optional<std::string>& value);

}  // namespace qv::ai::config
