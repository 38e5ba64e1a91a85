#pragma once
// Formulas in plain strings: generated and edited texts write a formula inside
// <latex> ... </latex> (the tag in any letter case). Everything else in the string, other tags
// and character references included, is kept exactly as written.
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

// The runs of a string with well-formed LaTeX tagging: [{"text": ...} | {"type": "latex",
// "latex": ...}], adjacent pieces of one kind joined. nullopt when the string has no latex
// start tag, or its tagging is nested, stray, unclosed or holds a blank formula.
std::optional<Json> parse_latex_tags(std::string_view text);

// Trimmed, with one pair of "$$" or "\[ \]" delimiters removed, cut to 4000 characters.
std::string normalize_latex(std::string_view latex);

}  // namespace qv::slides
