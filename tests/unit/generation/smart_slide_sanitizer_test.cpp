// The Smart slide cleaner against a table of hostile HTML (the same table the end-to-end suite
// checks with Python's html5lib and bleach): nothing that can run survives, the output reads
// back to itself, and what slides need (chart scripts, links, pictures, SVG, styling) stays.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "generation/smart_slide/chart_script.hpp"
#include "json/json_fwd.hpp"
#include "generation/smart_slide/html_node.hpp"
#include "generation/smart_slide/smart_slide_sanitizer.hpp"
#include "util/source_dir.hpp"

namespace qv::generation {
namespace {

Json hostile_table() {
  std::ifstream in(util::source_dir() / "tests" / "fixtures" / "hostile_slide_html.json");
  return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A URL as a browser reads it, reduced to what decides whether it can run code.
bool runs_code(const std::string& url) {
  std::string u;
  for (unsigned char c : url)
    if (c > 0x20 && c != 0x7f) u.push_back(static_cast<char>(std::tolower(c)));
  return u.starts_with("javascript:") || u.starts_with("vbscript:") || u.starts_with("data:text") ||
         u.starts_with("data:application");
}

// Every way the tree could act: elements that run or load pages, handlers, script URLs,
// scripts other than a clean chart initialisation.
void collect_dangers(const HtmlNode& node, std::vector<std::string>& found) {
  for (const auto& child : node.children) {
    if (child.kind != HtmlNode::Kind::element) continue;
    const std::string tag = lower(child.tag);
    for (const char* bad : {"iframe", "object", "embed", "frame", "frameset", "noscript", "template", "style",
                            "link", "meta", "base", "form", "foreignobject", "animate", "set", "math", "xmp",
                            "noembed", "noframes", "plaintext", "textarea", "title", "input", "button"})
      if (tag == bad && !(tag == "title" && child.ns == HtmlNamespace::svg)) found.push_back("element " + tag);
    if (tag == "script") {
      if (child.ns != HtmlNamespace::html || !kept_chart_script(child)) found.push_back("script " + text_content(child));
    }
    for (const auto& a : child.attributes) {
      const std::string name = lower(a.name);
      if (name.starts_with("on")) found.push_back("handler " + name);
      for (const char* url : {"href", "xlink:href", "src", "poster", "action", "formaction", "data", "srcdoc", "cite"})
        if (name == url && runs_code(a.value)) found.push_back("url " + name + "=" + a.value);
      if (name == "srcdoc" || name == "formaction" || name == "action") found.push_back("attribute " + name);
      if (name == "style" && (lower(a.value).find("expression") != std::string::npos ||
                              lower(a.value).find("javascript") != std::string::npos))
        found.push_back("style " + a.value);
    }
    collect_dangers(child, found);
  }
}

std::string in_slide(const std::string& html) {
  return "<section class=\"relative h-[720px] w-[1280px] overflow-hidden\">" + html + "</section>";
}

TEST(SmartSlideSanitizer, NoHostileCaseKeepsAnythingThatRuns) {
  const Json table = hostile_table();
  ASSERT_GT(table["hostile"].size(), 80u);
  for (const auto& c : table["hostile"]) {
    const std::string name = c["name"];
    for (const std::string& html : {c["html"].get<std::string>(), in_slide(c["html"])}) {
      const std::string cleaned = sanitize_smart_slide_html(html);
      // Read the way a browser reads it (inside a page body, the tree reordered as it builds).
      std::vector<std::string> dangers;
      collect_dangers(parse_html_fragment(cleaned), dangers);
      EXPECT_TRUE(dangers.empty()) << name << "\n  in:  " << html << "\n  out: " << cleaned << "\n  first: "
                                   << (dangers.empty() ? "" : dangers.front());
      // Cleaning what was cleaned changes nothing: the output means the same to every reader
      // that follows the HTML parsing rules.
      EXPECT_EQ(sanitize_smart_slide_html(cleaned), cleaned) << name;
    }
  }
}

TEST(SmartSlideSanitizer, WhatSlidesNeedStays) {
  const Json table = hostile_table();
  for (const auto& c : table["kept"]) {
    const std::string cleaned = sanitize_smart_slide_html(in_slide(c["html"]));
    for (const auto& expected : c["expect"])
      EXPECT_NE(cleaned.find(expected.get<std::string>()), std::string::npos)
          << c["name"].get<std::string>() << "\n  expected: " << expected.get<std::string>() << "\n  out: " << cleaned;
  }
}

TEST(SmartSlideSanitizer, WrappersGoTheirContentStays) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"fenced", "```html\n<p>a</p>\n```", "<p>a</p>"},
      {"fenced without language", "  ```\n<p>a</p>```  ", "<p>a</p>"},
      {"document wrapper", "<html><head><meta charset=\"utf-8\"></head><body><p>a</p></body></html>", "<p>a</p>"},
      {"style text stays as text", "<style>.a{color:red}</style><p>a</p>", ".a{color:red}<p>a</p>"},
      {"header is not head", "<header>h</header>", "<header>h</header>"},
      {"form keeps its content", "<form><p>a</p></form>", "<p>a</p>"},
      {"comments go", "<p>a<!-- note --></p>", "<p>a</p>"},
      {"text is escaped", "<p>1 &lt; 2 &amp; \"q\"</p>", "<p>1 &lt; 2 &amp; \"q\"</p>"},
      {"attribute values are escaped", "<p title='a\"<b>'>x</p>", "<p title=\"a&quot;&lt;b&gt;\">x</p>"},
      {"void elements are not closed", "<p>a<br>b</p><hr>", "<p>a<br>b</p><hr>"},
      {"unclosed elements are closed", "<div><p>a", "<div><p>a</p></div>"},
      {"empty", "   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_smart_slide_html(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace qv::generation
