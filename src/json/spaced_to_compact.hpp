#pragma once
// Stored JSON columns hold the spaced ASCII form (dumps_spaced); answers use the compact form
// with raw UTF-8 (dumps_compact, ensure_ascii false). For text that is exactly the spaced form of
// some value, the compact form follows from the text alone: drop the blanks after "," and ":"
// and turn the \u escapes of non-ASCII characters into UTF-8. That is several times quicker
// than reading the text into a value and writing it out again, and allocates nothing but the
// output.
#include <string>
#include <string_view>

namespace qv::json {

// Appends to `out` what dumps_compact(parse(text), false) gives, when `text` is exactly what
// dumps_spaced(value, true) writes for some value, and returns true. Returns false for any other
// text (other spacing, escapes or number forms the writer does not use, raw non-ASCII bytes,
// duplicate keys, nesting deeper than json::MAX_NESTING_DEPTH, damaged text), leaving `out` as
// it was: the caller then reads and writes the value the slow way, so that every text comes out
// as before.
bool append_compact_from_spaced(std::string& out, std::string_view text);

}  // namespace qv::json
