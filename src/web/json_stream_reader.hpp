#pragma once
// Reads a JSON request body piece by piece instead of parsing it whole, for bodies that carry a
// few very long strings (base64 file contents): those strings go, as they are read, to a
// receiver of the caller's (a decoder writing a file), and the document keeps only a short
// stand-in. Everything else becomes an ordinary document. Bad text gets the answers of
// parse_json_body: the same 422 entries with the same messages and character positions, and
// 400 for text that is well formed but not UTF-8, a lone surrogate or a NaN/Infinity literal.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"
#include "web/spooled_body.hpp"

namespace qv::web {

// Receives one long string value in pieces, its escapes already decoded (UTF-8).
class StringPieces {
 public:
  virtual ~StringPieces() = default;
  virtual void append(std::string_view piece) = 0;
  // The closing quote has been read.
  virtual void end() {}
  // After end(): the text the document holds in the value's place (never asked for "", which
  // the document keeps as it is). It may be shown back to the caller, in a validation answer
  // for one, so it should describe the value, not a detail of this reader.
  virtual std::string stand_in() = 0;
};

struct StreamedJsonOptions {
  // String values of members with this name (at any depth) are not kept in the document: they
  // go to a receiver from `open` (n counts such values from 0, in the order of the text), and
  // the document holds the receiver's stand-in in their place, or "" for an empty one.
  std::string streamed_member;
  std::function<std::unique_ptr<StringPieces>(std::size_t n)> open;
  // Containers nested deeper than this are refused (422), so that no document is built whose
  // recursive destruction could run out of stack.
  std::size_t max_depth = 64;
};

// The document of the body; null for an empty body, as parse_json_body gives it.
Json read_json_streaming(BodyReader& body, const StreamedJsonOptions& options);

}  // namespace qv::web
