#pragma once
// How deep a fragment's elements may nest before it is read at all. The HTML parser spends time
// on each start tag in proportion to the elements already open (50,000 nested elements took half
// a minute), and the readers of the tree recurse; a slide nests some tens of levels.
#include <cstddef>
#include <string_view>

namespace qv::generation {

inline constexpr std::size_t MAX_HTML_NESTING = 512;

// Whether the fragment's elements nest no deeper than max_depth. Counted on the tags as written,
// without a parser, never below the depth the parser builds: each start tag of an element that
// has content opens a level (void elements do not, nor self-closed tags inside SVG or MathML),
// a cell or row without its row or row group opens those too;
// an end tag closes the innermost level of its name with the levels inside it, unless a scope
// boundary (a table, a cell, an object, ...) stands between, and the end tag of a formatting
// element closes only a level of its own on top. Comments and the text of raw-text elements
// (script, style, ...) are skipped.
bool html_nesting_within(std::string_view html, std::size_t max_depth = MAX_HTML_NESTING);

}  // namespace qv::generation
