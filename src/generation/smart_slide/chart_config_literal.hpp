#pragma once
// The configuration of a chart as plain data: an object literal written the way scripts write
// them (names or quoted texts as keys, single or double quotes, trailing commas, comments),
// holding only objects, arrays, texts, numbers, true, false and null. A function, a computed or
// spread member, a variable, any call or operator makes it no plain data.
#include <cstddef>
#include <optional>
#include <vector>

#include "generation/smart_slide/script_tokens.hpp"
#include "json/json_fwd.hpp"

namespace qv::generation {

// The value that starts at tokens[at]; `at` is moved past it. None when it is no plain data,
// nests deeper than the JSON nesting limit, or uses a key that would reach an object's
// prototype ("__proto__", "constructor", "prototype").
std::optional<Json> read_plain_literal(const std::vector<ScriptToken>& tokens, std::size_t& at);

}  // namespace qv::generation
