#pragma once
// Cleaning of Smart slide HTML: the fragment is parsed with a real HTML parser (gumbo) and
// written out again keeping only elements and attributes of an allow-list, so nothing that can
// run code, load a page or leave the slide's box survives, whatever tricks the markup plays on
// parsers (comments, raw-text elements, foreign content). The checks that decide whether a
// cleaned slide is acceptable are in smart_slide_validation.hpp.
#include <string>
#include <string_view>

#include "generation/smart_slide/html_node.hpp"

namespace qv::generation {

// The cleaned tree of a fragment (Markdown code fences around it already removed by the
// caller). Its top-level nodes are the fragment's. Throws HtmlFragmentRefused (html_node.hpp)
// for a fragment the parser does not read to its end.
HtmlNode clean_smart_slide_tree(std::string_view html);

// The text form of a cleaned tree: attributes double-quoted with <, >, & and " escaped, text
// escaped, kept chart scripts written raw, every non-void element closed explicitly.
std::string serialize_html(const HtmlNode& root);

// Trimmed, without a Markdown code fence at the start or the end.
std::string strip_code_fences(std::string_view text);

// The cleaned text of any HTML a client or the model sends for a Smart slide: fences removed,
// cleaned and serialised; the empty text stays empty. Throws HtmlFragmentRefused as above.
std::string sanitize_smart_slide_html(std::string_view html);

}  // namespace qv::generation
