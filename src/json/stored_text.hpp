#pragma once
// A JSON value carried as text: a stored JSON column that an answer writes unchanged is not read
// into a tree only to be written out again. The value is a node of the tree (so a record or an
// answer built around it holds it like any other member) whose writers (json/writers.hpp) put
// the text in its place: as it is for the answers' compact form, read and written again for any
// other form. The text is the compact form (dumps_compact, raw UTF-8) of one JSON value, checked
// when the node is made.
//
// Code that needs the value itself (its members, its kind) reads it with value_of(); a carried
// node is none of object, array, string or number to the tree's own tests.
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::json {

// The node for a stored JSON text, or none when the text is not one JSON value (within the
// nesting limit). Text in the server's stored form is rewritten without being parsed, through
// the memo of texts rewritten before (json/compact_memo.hpp); other text is read and written
// again once, here.
std::optional<Json> carried_from_stored(std::string_view stored);

// True for a node made by carried_from_stored.
bool is_carried(const Json& node);

// The compact text of a carried node (empty for any other node).
std::string_view carried_text(const Json& node);

// The value itself: a carried node read into a tree; any other node as it is.
Json value_of(const Json& node);

}  // namespace qv::json
