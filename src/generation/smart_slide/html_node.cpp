/*
 * Parses an HTML fragment with gumbo under the limits of BoundedHtmlParse and copies the result
 * into a tree of HtmlNode values. The parser's root is skipped and its children are converted
 * below a fragment node, each element being copied without its children first and then filled from
 * an explicit stack. Names and texts are copied into strings, so the tree holds no pointers into
 * the parser's output. A refused parse leaves no partial tree: it throws HtmlFragmentRefused with
 * the reason.
 */
#include "generation/smart_slide/html_node.hpp"

#include <gumbo.h>

#include <array>

#include "generation/smart_slide/bounded_html_parse.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

// Folds only A-Z, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend on the
// locale and bytes of non-ASCII characters must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The tag's name as HtmlNode::tag promises it: gumbo's lower-case name, replaced inside SVG by the
// mixed-case spelling where gumbo knows one.
std::string element_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    std::string name = gumbo_normalized_tagname(element.tag);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
      GumboStringPiece piece{name.data(), name.size()};
      if (const char* svg = gumbo_normalize_svg_tagname(&piece)) return svg;
    }
    return name;
  }
  // Gumbo has no name for an unknown tag, so it is cut out of the source text. Inside SVG,
  // "<linearGradient id='g'>" gives "linearGradient", is lowered to "lineargradient" for the
  // lookup, and comes back as "linearGradient".
  GumboStringPiece original = element.original_tag;
  gumbo_tag_from_original_text(&original);
  std::string name = util::utf8::ascii_lower(std::string_view(original.data, original.length));
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    GumboStringPiece piece{name.data(), name.size()};
    if (const char* svg = gumbo_normalize_svg_tagname(&piece)) return svg;
  }
  return name;
}

// Gumbo splits the prefix off namespaced attributes, so it is put back here: "href" in the XLINK
// namespace becomes "xlink:href". A bare "xmlns" stays as it is, since it has no prefix.
std::string attribute_name(const GumboAttribute& attribute) {
  switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return std::string("xlink:") + attribute.name;
    case GUMBO_ATTR_NAMESPACE_XML: return std::string("xml:") + attribute.name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return std::string_view(attribute.name) == "xmlns" ? "xmlns" : std::string("xmlns:") + attribute.name;
    default: return attribute.name;
  }
}

HtmlNamespace namespace_of(GumboNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_NAMESPACE_SVG: return HtmlNamespace::svg;
    case GUMBO_NAMESPACE_MATHML: return HtmlNamespace::mathml;
    default: return HtmlNamespace::html;
  }
}

// Copies the element itself, not its children; convert_children adds those afterwards.
HtmlNode element_of(const GumboElement& e) {
  HtmlNode element;
  element.kind = HtmlNode::Kind::element;
  element.tag = element_name(e);
  element.ns = namespace_of(e.tag_namespace);
  // Gumbo leaves this piece empty when it closed the element on its own, as for "<p>a" without
  // "</p>".
  element.has_end_tag = e.original_end_tag.length > 0;
  for (unsigned i = 0; i < e.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
    element.attributes.push_back({attribute_name(*a), a->value});
  }
  return element;
}

void append_text_node(const char* text, HtmlNode& parent) {
  // Adjacent text pieces are one text node, as a browser's DOM holds them.
  if (!parent.children.empty() && parent.children.back().kind == HtmlNode::Kind::text) {
    parent.children.back().text += text;
    return;
  }
  HtmlNode node;
  node.kind = HtmlNode::Kind::text;
  node.text = text;
  parent.children.push_back(std::move(node));
}

// The parser's children of `from` converted below `into`, depth first with a stack of its own.
// A level's node is filled while it is the last child of its parent, so no level's address
// moves while a deeper one is open.
void convert_children(const GumboVector& from, HtmlNode& into) {
  struct Level {
    const GumboVector* children;
    unsigned next;
    HtmlNode* into;
  };
  std::vector<Level> stack{{&from, 0, &into}};
  while (!stack.empty()) {
    // This reference is valid only until the stack grows: push_back below may move the levels, so
    // nothing may read `level` after it.
    Level& level = stack.back();
    if (level.next == level.children->length) {
      stack.pop_back();
      continue;
    }
    // The position advances before the child is handled, so the level resumes at the next sibling
    // once the child's own level is popped.
    const auto* node = static_cast<const GumboNode*>(level.children->data[level.next++]);
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        append_text_node(node->v.text.text, *level.into);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        HtmlNode& parent = *level.into;
        parent.children.push_back(element_of(node->v.element));
        // The address is taken after the node is in its final place in `parent.children`. The
        // parent gets no further child until this level is popped, so the pointer holds for as
        // long as it is used.
        stack.push_back({&node->v.element.children, 0, &parent.children.back()});
        break;
      }
      default:
        break;  // comments, the document node
    }
  }
}

}  // namespace

const std::string* HtmlNode::attribute(std::string_view name) const {
  for (const auto& a : attributes)
    if (iequals(a.name, name)) return &a.value;
  return nullptr;
}

HtmlFragmentRefused::HtmlFragmentRefused(HtmlParseRefusal why)
    : std::runtime_error(why == HtmlParseRefusal::too_deep
                             ? "The slide's HTML nests its elements deeper than " + std::to_string(MAX_HTML_NESTING) +
                                   " levels; a slide needs some tens of levels"
                             : std::string("The slide's HTML is too large to read")),
      reason(why) {}

HtmlNode parse_html_fragment(std::string_view html) {
  const BoundedHtmlParse parse(html);
  const GumboOutput* output = parse.output();
  // No output means the parse was stopped at a limit; an empty fragment, by contrast, returns a
  // node without children.
  if (output == nullptr) throw HtmlFragmentRefused(parse.refusal());
  HtmlNode fragment;
  // In fragment mode the parser's root is an <html> element holding the fragment's nodes.
  if (output->root && output->root->type == GUMBO_NODE_ELEMENT)
    convert_children(output->root->v.element.children, fragment);
  return fragment;
}

std::string text_content(const HtmlNode& node) {
  std::string out;
  std::vector<const HtmlNode*> pending{&node};
  while (!pending.empty()) {
    const HtmlNode* at = pending.back();
    pending.pop_back();
    if (at->kind == HtmlNode::Kind::text) {
      out += at->text;
      continue;
    }
    // Children go on the stack last to first so that the first is popped first. For
    // "<p>a<b>c</b>d</p>" the pops give "a", then "c" from inside b, then "d": "acd".
    for (auto child = at->children.rbegin(); child != at->children.rend(); ++child) pending.push_back(&*child);
  }
  return out;
}

// The comparison is exact, so callers must pass the name in lower case.
bool is_void_element(std::string_view tag) {
  static constexpr std::array<std::string_view, 16> voids{"area", "base",  "br",    "col",  "embed", "hr",
                                                          "img",  "input", "link",  "meta", "param", "source",
                                                          "track", "wbr", "keygen", "frame"};
  for (auto v : voids)
    if (v == tag) return true;
  return false;
}

}  // namespace qv::generation
