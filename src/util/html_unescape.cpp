#include "util/html_unescape.hpp"

#include <gumbo.h>

namespace qv::util {

namespace {

void collect_text(const GumboNode* node, std::string& out) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
    out += node->v.text.text;
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return;
  const GumboVector& children = node->type == GUMBO_NODE_ELEMENT ? node->v.element.children : node->v.document.children;
  for (unsigned i = 0; i < children.length; ++i) collect_text(static_cast<const GumboNode*>(children.data[i]), out);
}

}  // namespace

std::string html_unescape(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  // The HTML parser knows every named reference; markup characters are escaped first so that the
  // text is read as one text run of a <pre> (which keeps white space, a leading newline aside).
  std::string html = "<pre>\n";
  for (char c : text) {
    if (c == '<') html += "&lt;";
    else html.push_back(c);
  }
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  std::string out;
  collect_text(output->root, out);
  gumbo_destroy_output(&options, output);
  return out;
}

}  // namespace qv::util
