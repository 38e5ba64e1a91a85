#pragma once
// The exact JSON text forms the system writes. Every form prints floats as the shortest
// round-trip text in the Python form (25.0, 1e-05, 1e+16), keeps integers and floats apart,
// and writes NaN/Infinity as Python does.
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::json {

struct WriteOptions {
  std::string_view item_separator = ", ";
  std::string_view key_separator = ": ";
  bool ensure_ascii = true;  // \uXXXX escapes with surrogate pairs beyond the BMP
  int indent = -1;           // >= 0: newline + indent spaces per level (item separator "," then)
};

std::string write(const Json& value, const WriteOptions& options);

// "," and ":" with no blanks.
std::string dumps_compact(const Json& value, bool ensure_ascii = true);
// ", " and ": " (the default text form of the system).
std::string dumps_spaced(const Json& value, bool ensure_ascii = true);
// Indented by 2, "," at line ends and ": " after keys.
std::string dumps_indented(const Json& value, bool ensure_ascii = true, int indent = 2);

// Appends the JSON string literal of s (quotes included) to out.
void append_string_literal(std::string& out, std::string_view s, bool ensure_ascii);
// Appends the Python repr of a double.
void append_float(std::string& out, double d);
std::string float_repr(double d);

}  // namespace qv::json
