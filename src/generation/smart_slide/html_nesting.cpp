#include "generation/smart_slide/html_nesting.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include "generation/smart_slide/html_node.hpp"

namespace qv::generation {

namespace {

bool is_tag_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower_tag_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool tag_in(std::string_view tag, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (tag == n) return true;
  return false;
}

bool is_raw_text(std::string_view tag) {
  return tag_in(tag, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript",
                      "plaintext"});
}

// An end tag of these runs the parser's rearranging of misnested formatting, which can leave the
// elements it passes open, nested anew.
bool is_formatting(std::string_view tag) {
  return tag_in(tag, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

// Elements past which an end tag looks no further: the parser ignores an end tag whose element
// stands outside such a boundary.
bool bounds_scope(std::string_view tag, std::string_view closing) {
  if (tag_in(tag, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "mi", "mo", "mn",
                   "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"}))
    return true;
  if (closing == "li") return tag == "ol" || tag == "ul";
  if (closing == "p") return tag == "button";
  return false;
}

// Closes, as the parser at most would, the innermost open element named `name`.
void close_element(std::vector<std::string>& open, const std::string& name) {
  if (is_formatting(name)) {
    if (!open.empty() && open.back() == name) open.pop_back();
    return;
  }
  for (std::size_t k = open.size(); k > 0; --k) {
    if (open[k - 1] == name) {
      open.resize(k - 1);
      return;
    }
    if (bounds_scope(open[k - 1], name)) return;
  }
}

bool in_foreign_content(const std::vector<std::string>& open) {
  for (const auto& tag : open)
    if (tag == "svg" || tag == "math") return true;
  return false;
}

}  // namespace

bool html_nesting_within(std::string_view html, std::size_t max_depth) {
  std::vector<std::string> open;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      const auto end = html.find("-->", i + 4);
      if (end == std::string_view::npos) return true;
      i = end + 3;
      continue;
    }
    const bool closing = i + 1 < html.size() && html[i + 1] == '/';
    std::size_t j = i + (closing ? 2 : 1);
    if (j >= html.size() || !is_tag_letter(html[j])) {
      ++i;
      continue;
    }
    std::string name;
    while (j < html.size() && html[j] != '>' && html[j] != '/' && html[j] != ' ' && html[j] != '\t' && html[j] != '\n' &&
           html[j] != '\r' && html[j] != '\f')
      name.push_back(lower_tag_char(html[j++]));
    // The end of the tag, past quoted attribute values.
    char quote = 0;
    while (j < html.size() && (quote || html[j] != '>')) {
      if (quote) {
        if (html[j] == quote) quote = 0;
      } else if (html[j] == '"' || html[j] == '\'') {
        quote = html[j];
      }
      ++j;
    }
    if (j >= html.size()) return true;  // an unfinished tag opens nothing
    const bool self_closed = html[j - 1] == '/';
    i = j + 1;
    if (closing) {
      close_element(open, name);
      continue;
    }
    if (is_void_element(name)) continue;
    const bool foreign = in_foreign_content(open);
    // "<div/>" opens a div like "<div>": only inside SVG and MathML does a self-closed tag close.
    if (self_closed && foreign) continue;
    if (!foreign && is_raw_text(name)) {
      // Its text runs to its own end tag, whatever it holds.
      const std::string end = "</" + name;
      std::size_t k = i;
      while ((k = html.find("</", k)) != std::string_view::npos) {
        std::size_t m = 0;
        while (m < end.size() && k + m < html.size() && lower_tag_char(html[k + m]) == end[m]) ++m;
        if (m == end.size()) break;
        k += 2;
      }
      if (k == std::string_view::npos) return true;
      i = k;
      continue;
    }
    // The parser supplies the row group and the row that a cell or a row stands in when the
    // markup leaves them out.
    const auto is_row_group = [&] { return !open.empty() && tag_in(open.back(), {"tbody", "thead", "tfoot"}); };
    if ((name == "td" || name == "th") && (open.empty() || open.back() != "tr")) {
      if (!is_row_group()) open.emplace_back("tbody");
      open.emplace_back("tr");
    } else if (name == "tr" && !is_row_group()) {
      open.emplace_back("tbody");
    }
    open.push_back(std::move(name));
    if (open.size() > max_depth) return false;
  }
  return true;
}

}  // namespace qv::generation
