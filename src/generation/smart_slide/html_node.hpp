#pragma once
// A small element tree of one HTML fragment, built from the gumbo parser's tree: what the
// Smart slide cleaner writes out again and what the slide checks and the layout inspector read.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "generation/smart_slide/bounded_html_parse.hpp"

namespace qv::generation {

enum class HtmlNamespace { html, svg, mathml };

struct HtmlAttribute {
  std::string name;   // lower case for HTML; SVG names in their SVG case ("viewBox", "xlink:href")
  std::string value;  // character references decoded
};

struct HtmlNode {
  enum class Kind { fragment, element, text };
  Kind kind = Kind::fragment;
  std::string tag;  // lower case for HTML; SVG names in their SVG case ("linearGradient")
  HtmlNamespace ns = HtmlNamespace::html;
  std::vector<HtmlAttribute> attributes;
  std::string text;  // text nodes: decoded text; kept scripts: their source, written as is
  std::vector<HtmlNode> children;
  bool has_end_tag = false;  // the source closed the element itself (not the parser)

  bool is_element(std::string_view name) const { return kind == Kind::element && tag == name; }
  // The first attribute of that name (compared without regard to ASCII case).
  const std::string* attribute(std::string_view name) const;
};

// A fragment the parser stopped reading: nested deeper than MAX_HTML_NESTING, or needing more
// than HTML_PARSE_MEMORY (bounded_html_parse.hpp). The message says which, for the sender.
struct HtmlFragmentRefused : std::runtime_error {
  explicit HtmlFragmentRefused(HtmlParseRefusal why);
  HtmlParseRefusal reason;
};

// The fragment as the HTML parser reads it inside a page's body, comments and doctypes left out.
// Its depth is at most MAX_HTML_NESTING, which is what bounds the walks of the tree that recurse;
// throws HtmlFragmentRefused beyond it.
HtmlNode parse_html_fragment(std::string_view html);

// Concatenated text of every text node below `node`, in document order.
std::string text_content(const HtmlNode& node);

bool is_void_element(std::string_view tag);

}  // namespace qv::generation
