#pragma once
// Small readers over the plain JSON of slide UI trees, which hold whatever a template, an older
// client or the model wrote: every reader tolerates a value of the wrong kind.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

// The member `key` of an object; nullptr when `value` is not an object or has no such member.
const Json* member(const Json& value, std::string_view key);
Json* member(Json& value, std::string_view key);

// A finite number that is not a boolean.
std::optional<double> finite_number(const Json* value);
inline std::optional<double> finite_number(const Json& value) { return finite_number(&value); }

// An integer value (not a boolean, not a float such as 10.0).
std::optional<long long> integer_value(const Json* value);

// A text that is not blank after trimming.
bool is_non_blank_text(const Json* value);

// The text form of a value as the system prints it: texts as they are, True/False, integers,
// floats in their shortest round-trip form, lists and objects as JSON. nullopt for null, which
// has no text that a reader would want to see.
std::optional<std::string> plain_text(const Json& value);

// The "type" member when it is a text, else "".
std::string element_type(const Json& element);

template <size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view value) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

// Python-style truthiness: null, false, 0, "", [] and {} are false.
bool is_truthy(const Json* value);

}  // namespace qv::chat
