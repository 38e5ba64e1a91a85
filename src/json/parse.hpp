#pragma once
// Reading JSON text that comes from outside the process: request bodies, answers of models and
// services, stored rows, the output of child processes. Every reader of such text goes through
// here, so one limit guards them all: arrays and objects nested deeper than
// MAX_NESTING_DEPTH are refused as the parser opens them, before anything deeper is built. The
// parser itself does not recurse, but nearly everything that later walks a value does (copies,
// records, writers), and a few kilobytes of brackets would otherwise exhaust the stack of
// whoever touches the value first.
#include <cstddef>
#include <istream>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::json {

// Deeper than any document this system writes or reads (slide trees, templates, provider
// answers stay below 40), and shallow enough that a recursive walk of it uses little stack.
inline constexpr std::size_t MAX_NESTING_DEPTH = 256;

// The byte offset of the first "[" or "{" that opens a level beyond max_depth, brackets inside
// strings not counted; npos when the text nests no deeper. Malformed text is scanned as far as
// it goes. What decides is the parser (parse below); this only names the byte in its report.
std::size_t find_excess_nesting(std::string_view text, std::size_t max_depth = MAX_NESTING_DEPTH);

// Json::parse of the whole text within the nesting limit. Throws Json::parse_error for text that
// is not one JSON value and for text that nests too deep (id 101, naming the byte).
Json parse(std::string_view text);
// The rest of the stream, read whole and parsed as above.
Json parse(std::istream& in);
// The same without exceptions: a discarded value (is_discarded()) when the text is not JSON or
// nests too deep.
Json parse_or_discarded(std::string_view text);

// A copy of the value to be shown back in an error report: containers below max_depth levels are
// replaced by the text "...", so a report never copies an unbounded tree.
Json limited_copy(const Json& value, std::size_t max_depth = MAX_NESTING_DEPTH);

}  // namespace qv::json
