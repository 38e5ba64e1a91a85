// The cleaner keeps what a slide needs to look right and nothing that acts: the parser's tree
// is copied node by node, and only elements and attributes of the lists below are written out
// again. Text is always escaped and every kept element is closed explicitly, so re-reading the
// output (in a browser, or in a second pass here) can rearrange kept nodes but never turn text
// or an attribute value into markup. The one kind of script that survives is the inline chart
// initialisation (chart_script.hpp), because chart canvases are empty without it.
#include "generation/smart_slide/smart_slide_sanitizer.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "generation/smart_slide/chart_script.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// HTML elements written out with their content.
constexpr std::string_view HTML_ELEMENTS[] = {
    "a",      "abbr",   "address", "article", "aside",   "audio",    "b",       "bdi",     "bdo",    "blockquote",
    "br",     "canvas", "caption", "center",  "cite",    "code",     "col",     "colgroup", "data",  "dd",
    "del",    "details", "dfn",    "div",     "dl",      "dt",       "em",      "figcaption", "figure", "footer",
    "h1",     "h2",     "h3",      "h4",      "h5",      "h6",       "header",  "hgroup",  "hr",     "i",
    "img",    "ins",    "kbd",     "label",   "li",      "main",     "mark",    "meter",   "nav",    "ol",
    "p",      "picture", "pre",    "progress", "q",      "rp",       "rt",      "ruby",    "s",      "samp",
    "section", "small", "source",  "span",    "strong",  "sub",      "summary", "sup",     "table",  "tbody",
    "td",     "tfoot",  "th",      "thead",   "time",    "tr"};
constexpr std::string_view MORE_HTML_ELEMENTS[] = {"track", "u", "ul", "var", "video", "wbr", "font"};

// Elements dropped with everything inside: code, raw text that other parsers read as markup,
// inert templates, form controls and frames.
constexpr std::string_view DROPPED_ELEMENTS[] = {
    "script", "noscript", "template", "title",  "xmp",    "plaintext", "noembed", "noframes",
    "frameset", "frame",  "applet",   "select", "option", "datalist",  "textarea", "input"};

// SVG elements written out with their content. Animation elements are left out: they can set
// any attribute (an href to a script URL among them) after the cleaning.
constexpr std::string_view SVG_ELEMENTS[] = {
    "svg",      "g",        "defs",     "symbol",   "use",       "path",     "rect",     "circle",
    "ellipse",  "line",     "polyline", "polygon",  "text",      "tspan",    "textPath", "desc",
    "linearGradient", "radialGradient", "stop", "clipPath", "mask", "pattern", "marker", "filter",
    "image",    "feBlend",  "feColorMatrix", "feComponentTransfer", "feComposite", "feConvolveMatrix",
    "feDiffuseLighting", "feDisplacementMap", "feDistantLight", "feDropShadow", "feFlood", "feFuncA",
    "feFuncB",  "feFuncG",  "feFuncR",  "feGaussianBlur", "feMerge", "feMergeNode", "feMorphology",
    "feOffset", "fePointLight", "feSpecularLighting", "feSpotLight", "feTile", "feTurbulence",
    "metadata", "switch",   "view",     "hatch",    "hatchpath", "solidcolor", "mpath", "title"};

// SVG elements dropped with their content: scripts, HTML islands and animations.
constexpr std::string_view DROPPED_SVG_ELEMENTS[] = {
    "script", "foreignObject", "animate", "animateMotion", "animateTransform", "set", "discard", "iframe",
    "handler"};

// Attributes any kept element may carry (besides aria-* and data-*).
constexpr std::string_view GLOBAL_ATTRIBUTES[] = {"id",   "class", "style", "title", "lang",
                                                             "dir",  "role",  "hidden", "translate", "xml:lang"};

constexpr std::string_view HTML_ATTRIBUTES[] = {
    "width",    "height",  "align",    "valign",  "colspan",  "rowspan",    "scope",   "headers",
    "span",     "start",   "reversed", "type",    "value",    "min",        "max",     "low",
    "high",     "optimum", "datetime", "open",    "alt",      "loading",    "decoding", "controls",
    "autoplay", "muted",   "loop",     "playsinline", "preload", "kind",    "srclang", "label",
    "default",  "media",   "target",   "rel",     "border",   "cellpadding", "cellspacing", "nowrap",
    "color",    "face",    "size",     "bgcolor", "abbr",     "referrerpolicy", "crossorigin", "sizes"};

constexpr std::string_view SVG_ATTRIBUTES[] = {
    "viewBox", "preserveAspectRatio", "xmlns", "xmlns:xlink", "version", "x", "y", "x1", "y1", "x2", "y2",
    "cx", "cy", "r", "rx", "ry", "fx", "fy", "fr", "width", "height", "d", "points", "pathLength",
    "transform", "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity",
    "stroke-linecap", "stroke-linejoin", "stroke-dasharray", "stroke-dashoffset", "stroke-miterlimit",
    "opacity", "color", "clip-path", "clip-rule", "clipPathUnits", "mask", "maskUnits", "maskContentUnits",
    "filter", "filterUnits", "primitiveUnits", "marker-start", "marker-mid", "marker-end", "markerWidth",
    "markerHeight", "markerUnits", "refX", "refY", "orient", "offset", "stop-color", "stop-opacity",
    "gradientUnits", "gradientTransform", "spreadMethod", "patternUnits", "patternContentUnits",
    "patternTransform", "font-family", "font-size", "font-weight", "font-style", "font-variant",
    "text-anchor", "dominant-baseline", "alignment-baseline", "baseline-shift", "letter-spacing",
    "word-spacing", "text-decoration", "dx", "dy", "rotate", "textLength", "lengthAdjust", "startOffset",
    "visibility", "display", "vector-effect", "shape-rendering", "text-rendering", "paint-order",
    "stdDeviation", "in", "in2", "result", "mode", "operator", "k1", "k2", "k3", "k4", "flood-color",
    "flood-opacity", "lighting-color", "type", "values", "tableValues", "slope", "intercept", "amplitude",
    "exponent", "scale", "xChannelSelector", "yChannelSelector", "baseFrequency", "numOctaves", "seed",
    "stitchTiles", "radius", "order", "kernelMatrix", "divisor", "bias", "edgeMode", "surfaceScale",
    "diffuseConstant"};
constexpr std::string_view MORE_SVG_ATTRIBUTES[] = {
    "specularConstant", "specularExponent", "azimuth", "elevation", "pointsAtX", "pointsAtY", "pointsAtZ",
    "limitingConeAngle", "targetX", "targetY", "preserveAlpha", "overflow", "mix-blend-mode", "isolation"};

// Attributes holding a URL, kept only when the URL is a safe one.
constexpr std::string_view URL_ATTRIBUTES[] = {"href", "xlink:href", "src", "poster", "cite",
                                                        "background"};

bool valid_custom_attribute(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

// The URL as a browser reads it: without the white space and control characters it ignores.
std::string url_for_checking(std::string_view value) {
  std::string out;
  for (unsigned char c : value)
    if (c > 0x20 && c != 0x7f) out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  return out;
}

enum class UrlUse { link, media, fragment_only };

bool safe_url(std::string_view value, UrlUse use) {
  const std::string url = url_for_checking(value);
  if (use == UrlUse::fragment_only) return url.starts_with("#");
  const size_t colon = url.find(':');
  const size_t first_delimiter = url.find_first_of("/?#");
  if (colon == std::string::npos || (first_delimiter != std::string::npos && first_delimiter < colon))
    return true;  // relative
  const std::string scheme = url.substr(0, colon);
  if (scheme == "http" || scheme == "https") return true;
  if (use == UrlUse::link) return scheme == "mailto" || scheme == "tel";
  return url.starts_with("data:image/");
}

// CSS as the browser reads it for the checks: comments out, escapes decoded, lower case.
std::string css_for_checking(std::string_view css) {
  std::string out;
  for (size_t i = 0; i < css.size(); ++i) {
    if (css.compare(i, 2, "/*") == 0) {
      const size_t end = css.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    if (css[i] == '\\' && i + 1 < css.size()) {
      size_t j = i + 1;
      unsigned code = 0;
      int digits = 0;
      while (j < css.size() && digits < 6 && std::isxdigit(static_cast<unsigned char>(css[j]))) {
        const char h = css[j];
        code = code * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        ++j, ++digits;
      }
      if (digits > 0) {
        out.push_back(code < 0x80 ? static_cast<char>(code) : '?');
        if (j < css.size() && (css[j] == ' ' || css[j] == '\t' || css[j] == '\n')) ++j;
        i = j - 1;
      } else {
        out.push_back(css[j]);
        i = j;
      }
      continue;
    }
    out.push_back(css[i]);
  }
  std::string compact;
  for (unsigned char c : out)
    if (c > 0x20) compact.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  return compact;
}

// Inline styles may lay out and colour anything, but not reach script through the old engine
// extensions or script URLs.
bool safe_style(std::string_view css) {
  const std::string text = css_for_checking(css);
  for (std::string_view bad : {"javascript:", "vbscript:", "expression(", "-moz-binding", "behavior:", "@import"})
    if (text.find(bad) != std::string::npos) return false;
  return true;
}

bool allowed_attribute(const HtmlNode& element, const HtmlAttribute& a) {
  const std::string& name = a.name;
  if (name.starts_with("on") || name.starts_with("ON")) return false;
  if (listed(GLOBAL_ATTRIBUTES, name) || valid_custom_attribute(name, "data-") ||
      valid_custom_attribute(name, "aria-"))
    return name != "style" || safe_style(a.value);
  if (element.ns == HtmlNamespace::svg) {
    if (name == "href" || name == "xlink:href")
      return safe_url(a.value, element.tag == "use" ? UrlUse::fragment_only
                               : element.tag == "image" ? UrlUse::media
                                                        : UrlUse::fragment_only);
    return listed(SVG_ATTRIBUTES, name) || listed(MORE_SVG_ATTRIBUTES, name);
  }
  if (listed(URL_ATTRIBUTES, name)) {
    if (name == "href") return element.tag == "a" && safe_url(a.value, UrlUse::link);
    if (name == "cite") return safe_url(a.value, UrlUse::link);
    if (name == "background") return false;
    return safe_url(a.value, UrlUse::media);
  }
  return listed(HTML_ATTRIBUTES, name);
}

enum class Verdict { keep, unwrap, drop };

Verdict judge(const HtmlNode& element) {
  switch (element.ns) {
    case HtmlNamespace::html:
      if (listed(DROPPED_ELEMENTS, element.tag)) return Verdict::drop;
      if (listed(HTML_ELEMENTS, element.tag) || listed(MORE_HTML_ELEMENTS, element.tag)) return Verdict::keep;
      // html, head, body, style, link, meta, base, iframe, object, embed, form, custom elements:
      // the tags go, what they enclose stays (as text where the parser read it as text).
      return Verdict::unwrap;
    case HtmlNamespace::svg:
      if (listed(DROPPED_SVG_ELEMENTS, element.tag)) return Verdict::drop;
      return listed(SVG_ELEMENTS, element.tag) ? Verdict::keep : Verdict::unwrap;
    case HtmlNamespace::mathml:
      // Formulas keep their text; MathML's own elements are where parsers disagree most.
      return Verdict::unwrap;
  }
  return Verdict::drop;
}

void clean_children(const HtmlNode& from, HtmlNode& into);

void clean_node(const HtmlNode& node, HtmlNode& into) {
  if (node.kind == HtmlNode::Kind::text) {
    if (!into.children.empty() && into.children.back().kind == HtmlNode::Kind::text)
      into.children.back().text += node.text;
    else
      into.children.push_back(node);
    return;
  }
  // An HTML element inside SVG is one a browser moves out again when it reads the output
  // (or, inside an integration point, reads in another namespace): it would not stay where the
  // checks saw it, so it goes with its content.
  if (node.ns == HtmlNamespace::html && into.kind == HtmlNode::Kind::element && into.ns == HtmlNamespace::svg) return;
  if (node.ns == HtmlNamespace::html && node.tag == "script") {
    if (into.kind == HtmlNode::Kind::element && into.ns != HtmlNamespace::html) return;
    if (auto kept = kept_chart_script(node)) into.children.push_back(std::move(*kept));
    return;
  }
  switch (judge(node)) {
    case Verdict::drop: return;
    case Verdict::unwrap: clean_children(node, into); return;
    case Verdict::keep: break;
  }
  HtmlNode element;
  element.kind = HtmlNode::Kind::element;
  element.tag = node.tag;
  element.ns = node.ns;
  element.has_end_tag = node.has_end_tag;
  for (const auto& a : node.attributes)
    if (allowed_attribute(node, a)) element.attributes.push_back(a);
  if (!is_void_element(node.tag) || node.ns != HtmlNamespace::html) clean_children(node, element);
  into.children.push_back(std::move(element));
}

void clean_children(const HtmlNode& from, HtmlNode& into) {
  for (const auto& child : from.children) clean_node(child, into);
}

void escape_into(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) out += "&quot;";
        else out.push_back(c);
        break;
      case '\0': break;
      default: out.push_back(c);
    }
  }
}

void serialize_into(const HtmlNode& node, std::string& out) {
  if (node.kind == HtmlNode::Kind::text) {
    escape_into(out, node.text, false);
    return;
  }
  if (node.kind == HtmlNode::Kind::fragment) {
    for (const auto& child : node.children) serialize_into(child, out);
    return;
  }
  out += '<';
  out += node.tag;
  for (const auto& a : node.attributes) {
    out += ' ';
    out += a.name;
    out += "=\"";
    escape_into(out, a.value, true);
    out += '"';
  }
  out += '>';
  if (node.ns == HtmlNamespace::html && node.tag == "script") {
    out += node.text;  // checked by kept_chart_script: it cannot end the element early
    out += "</script>";
    return;
  }
  if (node.ns == HtmlNamespace::html && is_void_element(node.tag)) return;
  for (const auto& child : node.children) serialize_into(child, out);
  out += "</";
  out += node.tag;
  out += '>';
}

}  // namespace

HtmlNode clean_smart_slide_tree(std::string_view html) {
  const HtmlNode parsed = parse_html_fragment(html);
  HtmlNode cleaned;
  clean_children(parsed, cleaned);
  return cleaned;
}

std::string serialize_html(const HtmlNode& root) {
  std::string out;
  serialize_into(root, out);
  return out;
}

std::string strip_code_fences(std::string_view text) {
  std::string out = util::utf8::strip(text);
  const auto& opening = util::cached_regex(R"(^\s*```(?:html)?\s*)", util::REGEX_IGNORECASE);
  if (auto m = opening.search(out)) out.erase(m->start, m->end - m->start);
  const auto& closing = util::cached_regex(R"(\s*```\s*$)");
  if (auto m = closing.search(out)) out.erase(m->start);
  return util::utf8::strip(out);
}

std::string sanitize_smart_slide_html(std::string_view html) {
  const std::string text = strip_code_fences(html);
  if (text.empty()) return text;
  return serialize_html(clean_smart_slide_tree(text));
}

}  // namespace qv::generation
