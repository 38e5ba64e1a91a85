// The nesting count that keeps deep fragments away from the HTML parser: it must never count
// fewer levels than the parser builds, whatever tricks the markup plays, and must not refuse
// slides whose elements are many but shallow.
#include "generation/smart_slide/html_nesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "generation/smart_slide/html_node.hpp"
#include "generation/smart_slide/smart_slide_sanitizer.hpp"

namespace qv::generation {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The depth of the tree the parser builds.
std::size_t tree_depth(const HtmlNode& node) {
  std::size_t deepest = 0;
  for (const auto& child : node.children) deepest = std::max(deepest, 1 + tree_depth(child));
  return deepest;
}

TEST(HtmlNesting, CountsNoFewerLevelsThanTheParserBuilds) {
  // Each piece, repeated, nests deeper in the parser's tree; the count must reach at least the
  // depth the parser built (checked on 100 repetitions, which the parser still reads).
  const char* deepening[] = {
      "<div>",
      "<div/>",                  // self-closing means nothing on an HTML element
      "<div></span>",            // an end tag without its element
      "<div><object></div>",     // an end tag beyond a scope boundary is ignored
      "<div><table><td></div>",  // likewise beyond a table cell, whose row and row group are implied
      "<table><tr><th><table>",
      "<b><div></b>",            // misnested formatting leaves the block open
      "<ul><li><ul></li>",       // a list item's end tag does not reach past a list
      "<svg><g>",
      "<math><mi><div>",
  };
  for (const char* piece : deepening) {
    const std::string html = repeated(piece, 100);
    const std::size_t built = tree_depth(parse_html_fragment(html));
    EXPECT_GE(built, 100u) << piece;
    EXPECT_FALSE(html_nesting_within(html, built - 1)) << piece << " built " << built;
    // Beyond the limit the fragment is not parsed at all.
    EXPECT_TRUE(parse_html_fragment(repeated(piece, MAX_HTML_NESTING + 1)).children.empty()) << piece;
  }
}

TEST(HtmlNesting, ManyShallowElementsPass) {
  const char* flat[] = {
      "<p>a</p>",
      "<b>a</b><i>b</i><a href='x'>c</a>",
      "<br><img src='x'><hr/>",
      "<svg><path d='M0 0'/><circle r='1'/></svg>",
      "<ul><li>a</li><li>b</li></ul>",
      "<!-- <div><div><div> -->",
      "<script>'<div><div><div>'</script>",
      "<style>div > div { color: red }</style>",
      "<div title='<div><div>'>x</div>",
      "<table><tr><td>a</td></tr></table>",
  };
  for (const char* piece : flat) {
    const std::string html = "<section>" + repeated(piece, 2000) + "</section>";
    EXPECT_TRUE(html_nesting_within(html)) << piece;
  }
}

TEST(HtmlNesting, AMillionNestedElementsLeaveNothing) {
  for (const char* piece : {"<div>", "<div/>", "<b><div></b>"}) {
    const std::string html = "<section class=\"relative h-[720px] w-[1280px] overflow-hidden\">" +
                             repeated(piece, 1'000'000) + "x</section>";
    EXPECT_EQ(sanitize_smart_slide_html(html), "") << piece;
  }
}

}  // namespace
}  // namespace qv::generation
