// The depth bound of the HTML parser: it must stop any fragment that nests deeper than the limit,
// whatever tricks the markup plays on readers that are not the parser (comments, quotes in
// names, foreign content, raw text, templates, tables, unclosed tags), stop it early enough that
// a million levels cost little, and leave slides whose elements are many but shallow alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "generation/smart_slide/bounded_html_parse.hpp"
#include "generation/smart_slide/html_node.hpp"
#include "generation/smart_slide/smart_slide_layout_inspector.hpp"
#include "generation/smart_slide/smart_slide_sanitizer.hpp"
#include "generation/smart_slide/smart_slide_validation.hpp"
#include <nlohmann/json.hpp>
#include "web/http_error.hpp"

namespace qv::generation {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Levels of elements in the tree, counted without recursion.
std::size_t element_depth(const HtmlNode& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const HtmlNode*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& child : node->children)
      if (child.kind == HtmlNode::Kind::element) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

bool refused_as_too_deep(const std::string& html) {
  try {
    parse_html_fragment(html);
    return false;
  } catch (const HtmlFragmentRefused& e) {
    return e.reason == HtmlParseRefusal::too_deep;
  }
}

// Pieces that, repeated, nest one level deeper in the parser's tree each time.
const char* const DEEPENING[] = {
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
    "<template>",
    "<svg><foreignObject><div/>",
    "<a><i>",
};

TEST(HtmlDepth, TheParserStopsJustBeyondTheLimit) {
  for (const char* piece : DEEPENING) {
    const std::string within = repeated(piece, 100);
    EXPECT_GE(element_depth(parse_html_fragment(within)), 100u) << piece;
    EXPECT_TRUE(refused_as_too_deep(repeated(piece, MAX_HTML_NESTING + 1))) << piece;
  }
  // Exactly at the limit the fragment is read, one level more is not.
  const std::string at_limit = repeated("<div>", MAX_HTML_NESTING) + "text";
  EXPECT_EQ(element_depth(parse_html_fragment(at_limit)), MAX_HTML_NESTING);
  EXPECT_TRUE(refused_as_too_deep(repeated("<div>", MAX_HTML_NESTING + 1)));
  EXPECT_TRUE(refused_as_too_deep(repeated("<div>", MAX_HTML_NESTING + 1) + "</div>"));
}

TEST(HtmlDepth, ManyShallowElementsAreRead) {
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
    EXPECT_LE(element_depth(parse_html_fragment(html)), 6u) << piece;
  }
  // Wide at the deepest level allowed: as many elements as a large body holds.
  const std::string wide = repeated("<div>", MAX_HTML_NESTING - 1) + repeated("<span>x</span>", 50'000);
  EXPECT_EQ(element_depth(parse_html_fragment(wide)), MAX_HTML_NESTING);
}

TEST(HtmlDepth, AParseBeyondItsMemoryIsRefused) {
  try {
    BoundedHtmlParse parse(repeated("<p>a</p>", 20'000), MAX_HTML_NESTING, std::size_t{1} << 20);
    EXPECT_EQ(parse.output(), nullptr);
    EXPECT_EQ(parse.refusal(), HtmlParseRefusal::too_large);
  } catch (...) {
    ADD_FAILURE() << "the parse must end by itself";
  }
  BoundedHtmlParse enough(repeated("<p>a</p>", 20'000));
  EXPECT_NE(enough.output(), nullptr);
}

// Markup that a reader other than the parser may take for text, an attribute or a closed
// element, followed by what nests. Each either reads as text to the parser too, or nests and
// must be stopped.
const char* const PREFIXES[] = {
    "", "<!-->", "<!--->", "<!---->", "<!-- --!>", "<!--!>", "<!-- -- -->", "<?x>", "<!x>", "</ x>",
    "<div x\"y>", "<div x'y='1'>", "<div \"x\">", "<di\"v>", "<div =x>", "<div x=y\"z>", "<div x=\"a>",
    "<svg><foreignObject>", "<math><mi>", "<svg><desc>", "<math><annotation-xml encoding=\"text/html\">",
    "<svg><title>", "<svg><![CDATA[", "<math><mtext>",
    "<script>", "<style>", "<textarea>", "<title>", "<xmp>", "<iframe>", "<noembed>", "<noframes>",
    "<noscript>", "<plaintext>", "<template>", "<table>", "<table><caption>", "<table><colgroup>",
    "<select>", "<a href='", "<div", "<!--",
};

// Each with the levels one of it opens at least: a million levels of each are read.
const std::pair<const char*, std::size_t> NESTING[] = {
    {"<div>", 1}, {"<div/>", 1}, {"<b><div></b>", 2}, {"<table><tr><td>", 4}, {"<template>", 1}};

using EntryPoint = std::pair<const char*, void (*)(const std::string&)>;

const EntryPoint ENTRY_POINTS[] = {
    {"parse", [](const std::string& html) {
       EXPECT_LE(element_depth(parse_html_fragment(html)), MAX_HTML_NESTING);
     }},
    {"sanitize", [](const std::string& html) { sanitize_smart_slide_html(html); }},
    {"layout", [](const std::string& html) { inspect_smart_slide_layout(html); }},
    {"slide", [](const std::string& html) { _slide_from_html(Json(html), 0); }},  // the checks, then its title
};

// Every trick once, each behind another of the nesting pieces in turn (a prefix that makes the
// rest text reads the same whatever follows), and each nesting piece bare; one test per piece.
class MillionLevels : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MillionLevels, AreStoppedBehindAnyTrickAtEveryEntryPoint) {
  const std::size_t n = GetParam();
  const auto [nesting, levels] = NESTING[n];
  std::vector<const char*> prefixes{""};
  for (std::size_t i = n; i < std::size(PREFIXES); i += std::size(NESTING)) prefixes.push_back(PREFIXES[i]);
  for (const char* prefix : prefixes) {
    const std::string html = std::string("<section class=\"relative h-[720px] w-[1280px] overflow-hidden\">") +
                             prefix + repeated(nesting, 1'000'000 / levels) + "x";
    for (const auto& [name, entry] : ENTRY_POINTS) {
      const auto started = std::chrono::steady_clock::now();
      try {
        entry(html);
      } catch (const HtmlFragmentRefused&) {
      } catch (const web::HttpError& e) {
        EXPECT_EQ(e.status, 400) << name << " " << prefix << nesting;
      }
      // A stall's bound, not a speed goal: the parse ends at the limit, long before the
      // millionth level, and what reads as text is read once; a parse growing with the square
      // of the depth takes minutes. (Under a full sanitized run on a loaded machine one entry
      // has taken 13 s.)
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << name << " " << prefix << nesting;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HtmlDepth, MillionLevels, ::testing::Range<std::size_t>(0, std::size(NESTING)));

// The deepest tree the parser lets through goes through every reader of the tree, each of which
// walks it.
TEST(HtmlDepth, TheDeepestFragmentReadIsWalkedByEveryEntryPoint) {
  for (const auto& [piece, times] : {std::pair{"<div>", 500}, {"<b>", 500}, {"<svg><g>", 250}}) {
    const std::string html = std::string("<section data-slide-type=\"content\" "
                                         "class=\"relative h-[720px] w-[1280px] overflow-hidden\">") +
                             repeated(piece, times) + "<p>Bees</p>";
    ASSERT_LE(element_depth(parse_html_fragment(html)), MAX_HTML_NESTING) << piece;
    for (const auto& [name, entry] : ENTRY_POINTS) {
      try {
        entry(html);
      } catch (const web::HttpError& e) {
        EXPECT_EQ(e.status, 400) << name << " " << piece;
      }
    }
    EXPECT_NE(sanitize_smart_slide_html(html).find("Bees"), std::string::npos) << piece;
  }
}

TEST(HtmlDepth, TheFormsThatFooledTheOldCountAreStopped) {
  const std::pair<const char*, const char*> forms[] = {
      {"<!-->", "<div>"}, {"<!--->", "<div>"}, {"<div x\"y>", "<div>"},
      {"<svg><foreignObject>", "<div/>"}, {"<noscript>", "<div>"},
  };
  for (const auto& [prefix, piece] : forms)
    for (std::size_t levels : {100'000u, 1'000'000u}) {
      const std::string html = prefix + repeated(piece, levels) + "-->";
      EXPECT_TRUE(refused_as_too_deep(html)) << prefix << piece << " " << levels;
      EXPECT_THROW(sanitize_smart_slide_html(html), HtmlFragmentRefused) << prefix << levels;
    }
}

}  // namespace
}  // namespace qv::generation
