#pragma once
// Formatters of chart configurations, written by the server from their parsed form: a function
// whose body returns one expression built of its parameters, literals, arithmetic, comparisons,
// text joining, a condition, members of its parameters and a short list of number and text
// methods. The form is checked again here, whatever the reader answered, so the text written can
// be nothing else.
#include <optional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::generation {

// Expressions nested deeper than this are not written.
inline constexpr int MAX_FORMATTER_DEPTH = 32;

// `function (<params>) { return <expression>; }` for {"params": [...], "body": EXPR}, or none
// with `why` set when the form holds anything else.
std::optional<std::string> write_formatter(const Json& fn, std::string& why);

// JSON text that is also safe inside a script element: "<", ">" and "&" only occur inside quoted
// texts there, where their \u escapes mean the same.
std::string script_safe_json(const Json& value);

}  // namespace qv::generation
