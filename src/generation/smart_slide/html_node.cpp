#include "generation/smart_slide/html_node.hpp"

#include <gumbo.h>

#include <array>
#include <memory>

#include "generation/smart_slide/html_nesting.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string element_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    std::string name = gumbo_normalized_tagname(element.tag);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
      GumboStringPiece piece{name.data(), name.size()};
      if (const char* svg = gumbo_normalize_svg_tagname(&piece)) return svg;
    }
    return name;
  }
  GumboStringPiece original = element.original_tag;
  gumbo_tag_from_original_text(&original);
  std::string name = util::utf8::ascii_lower(std::string_view(original.data, original.length));
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    GumboStringPiece piece{name.data(), name.size()};
    if (const char* svg = gumbo_normalize_svg_tagname(&piece)) return svg;
  }
  return name;
}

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

void convert_children(const GumboVector& children, HtmlNode& into);

void convert(const GumboNode* node, HtmlNode& parent) {
  switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA: {
      // Adjacent text pieces are one text node, as a browser's DOM holds them.
      if (!parent.children.empty() && parent.children.back().kind == HtmlNode::Kind::text) {
        parent.children.back().text += node->v.text.text;
      } else {
        HtmlNode text;
        text.kind = HtmlNode::Kind::text;
        text.text = node->v.text.text;
        parent.children.push_back(std::move(text));
      }
      return;
    }
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& e = node->v.element;
      HtmlNode element;
      element.kind = HtmlNode::Kind::element;
      element.tag = element_name(e);
      element.ns = namespace_of(e.tag_namespace);
      element.has_end_tag = e.original_end_tag.length > 0;
      for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        element.attributes.push_back({attribute_name(*a), a->value});
      }
      convert_children(e.children, element);
      parent.children.push_back(std::move(element));
      return;
    }
    default:
      return;  // comments, the document node
  }
}

void convert_children(const GumboVector& children, HtmlNode& into) {
  for (unsigned i = 0; i < children.length; ++i) convert(static_cast<const GumboNode*>(children.data[i]), into);
}

void append_text(const HtmlNode& node, std::string& out) {
  if (node.kind == HtmlNode::Kind::text) {
    out += node.text;
    return;
  }
  for (const auto& child : node.children) append_text(child, out);
}

}  // namespace

const std::string* HtmlNode::attribute(std::string_view name) const {
  for (const auto& a : attributes)
    if (iequals(a.name, name)) return &a.value;
  return nullptr;
}

HtmlNode parse_html_fragment(std::string_view html) {
  if (!html_nesting_within(html)) return HtmlNode{};
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  options.max_errors = 0;  // errors are not needed and cost memory on hostile input
  auto destroy = [&options](GumboOutput* out) { gumbo_destroy_output(&options, out); };
  std::unique_ptr<GumboOutput, decltype(destroy)> output(
      gumbo_parse_with_options(&options, html.data(), html.size()), destroy);
  HtmlNode fragment;
  // In fragment mode the parser's root is an <html> element holding the fragment's nodes.
  if (output && output->root && output->root->type == GUMBO_NODE_ELEMENT)
    convert_children(output->root->v.element.children, fragment);
  return fragment;
}

std::string text_content(const HtmlNode& node) {
  std::string out;
  append_text(node, out);
  return out;
}

bool is_void_element(std::string_view tag) {
  static constexpr std::array<std::string_view, 16> voids{"area", "base",  "br",    "col",  "embed", "hr",
                                                          "img",  "input", "link",  "meta", "param", "source",
                                                          "track", "wbr", "keygen", "frame"};
  for (auto v : voids)
    if (v == tag) return true;
  return false;
}

}  // namespace qv::generation
