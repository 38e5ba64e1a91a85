#pragma once
// Parsing of JSON request bodies. A syntax error is reported the way the clients of this API
// expect it: a 422 entry {"type":"json_invalid","loc":["body",<position>],"msg":"JSON decode
// error","input":{},"ctx":{"error":<message>}} where the message and the position (in
// characters) are those of the reference JSON decoder ("Expecting value", "Extra data", ...).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::web {

struct JsonSyntaxError {
  std::size_t position = 0;  // in characters (code points) from the start of the text
  std::string message;       // "Expecting ',' delimiter", ...
};

// The first syntax error of the text, or nullopt when it is one well-formed JSON value.
std::optional<JsonSyntaxError> find_json_syntax_error(std::string_view text);

// Parses a body; an empty body gives null (the caller reports the body as missing). Throws
// RequestValidationError for a syntax error and HttpError 400 for a body that is not UTF-8.
Json parse_json_body(std::string_view body);

// The two answers above, for readers of bodies that are not held in memory.
[[noreturn]] void raise_json_syntax_error(const JsonSyntaxError& error);
[[noreturn]] void raise_unparsable_json_body();

}  // namespace qv::web
