/*
 * Checks the two-way conversion between text that holds latex tags and arrays of JSON runs. Tagged
 * text is parsed into text and formula pieces, formula delimiters are stripped, bold markers are
 * split out, and each piece takes its formatting from the runs it replaces. The last test goes
 * back from runs to tagged text. Expected results are mostly compact JSON strings compared as
 * text, so the order of the keys matters as much as their values.
 */
#include "slides/text_runs.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "slides/latex_tags.hpp"

namespace qv::slides {
namespace {

// A failed parse becomes the word null, so one table can hold successes and failures side by side.
// With false passed, é and π are expected unescaped in the output.
std::string parsed(std::string_view text) {
  auto runs = parse_latex_tags(text);
  return runs ? json::dumps_compact(*runs, false) : "null";
}

// Tag names match in any letter case and may carry attributes, and formulas that touch are joined
// into one run. Everything outside a formula is copied unchanged, entities and other markup
// included, and a latex tag inside a comment or a quoted attribute value counts as plain text. One
// bad tag fails the whole parse, not just its own piece. A self-closing tag is text too, so alone
// it gives null.
TEST(LatexTags, Parse) {
  const std::pair<const char*, const char*> cases[] = {
      {"E = <latex>mc^2</latex>", R"([{"text":"E = "},{"type":"latex","latex":"mc^2"}])"},
      {"<LaTeX>x</LATEX>", R"([{"type":"latex","latex":"x"}])"},
      {"<latex class=\"m\">x</latex >", R"([{"type":"latex","latex":"x"}])"},
      {"<latex>a</latex><latex>b</latex>", R"([{"type":"latex","latex":"ab"}])"},
      {"<latex> $$a+b$$ </latex> = c", R"([{"type":"latex","latex":"a+b"},{"text":" = c"}])"},
      {"a<latex></latex>b", R"([{"text":"ab"}])"},
      {"R&D, <b>now</b> and <latex>x</latex>", R"([{"text":"R&D, <b>now</b> and "},{"type":"latex","latex":"x"}])"},
      {"&amp; &#169; <latex>a &lt; b</latex>", R"([{"text":"&amp; &#169; "},{"type":"latex","latex":"a &lt; b"}])"},
      {"<latex>x<sub>2</sub></latex>", R"([{"type":"latex","latex":"x<sub>2</sub>"}])"},
      {"<latex/>a <latex>x</latex>", R"([{"text":"<latex/>a "},{"type":"latex","latex":"x"}])"},
      {"<!-- <latex>c</latex> --><latex>x</latex>", R"([{"text":"<!-- <latex>c</latex> -->"},{"type":"latex","latex":"x"}])"},
      {"<a title='<latex>'>t</a><latex>x</latex>", R"([{"text":"<a title='<latex>'>t</a>"},{"type":"latex","latex":"x"}])"},
      {"<!DOCTYPE html>2 < 3 <latex>x</latex>", R"([{"text":"<!DOCTYPE html>2 < 3 "},{"type":"latex","latex":"x"}])"},
      {"é <latex>π</latex>", R"([{"text":"é "},{"type":"latex","latex":"π"}])"},
      // Non-ASCII text inside tags, attribute values and names.
      {"<span title=\"é ü\">ü</span><latex>π</latex>", R"([{"text":"<span title=\"é ü\">ü</span>"},{"type":"latex","latex":"π"}])"},
      {"<latex data-é=ñ>x</latex>", R"([{"type":"latex","latex":"x"}])"},
      {"<é> <latex>x</latex>", R"([{"text":"<é> "},{"type":"latex","latex":"x"}])"},
      {"a\u00a0<latex>\u00a0x\u00a0</latex>", "[{\"text\":\"a\u00a0\"},{\"type\":\"latex\",\"latex\":\"x\"}]"},
      // Failures: nested, stray close, unclosed, blank formulas, no tag at all.
      {"<latex><latex>x</latex></latex>", "null"},
      {"x</latex>", "null"},
      {"<latex>x", "null"},
      {"<latex>  </latex>", "null"},
      {"<latex>$$  $$</latex>", "null"},
      {"plain text", "null"},
      {"<latex/>", "null"},
      // "<b" opens a tag that swallows the closing latex tag.
      {"<latex>a<b</latex>", "null"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(parsed(in), want) << in;
}

// Each formula has 3000 characters and fits the limit of 4000 by itself; only the joined 6000
// exceed it. The cut therefore has to come after joining: all 3000 of a stay, then the first 1000
// of b.
TEST(LatexTags, JoinedFormulasKeepTheRunLimit) {
  const std::string a(3000, 'a'), b(3000, 'b');
  auto runs = parse_latex_tags("<latex>" + a + "</latex><latex>" + b + "</latex>");
  ASSERT_TRUE(runs);
  EXPECT_EQ((*runs)[0]["latex"].get<std::string>(), a + std::string(1000, 'b'));
}

// Outer blanks go first, then one matching pair of delimiters, then the blanks inside it. A pair
// with nothing at all between stays as it is, while a pair around a blank gives an empty string.
// Single dollar signs and an unclosed pair are left alone.
TEST(LatexTags, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {"$$x$$", "x"}, {"$$$$", "$$$$"}, {"$x$", "$x$"}, {"\\[ a \\]", "a"}, {"  $$ a $$  ", "a"},
      {"$$x", "$$x"}, {"\\[\\]", "\\[\\]"}, {"$$ $$", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_latex(in), want) << in;
  EXPECT_EQ(normalize_latex(std::string(4100, 'x')).size(), 4000u);
  // The cut counts characters, not bytes.
  std::string accents;
  // This letter takes two bytes in UTF-8, so 4000 characters kept are 8000 bytes. A cut by bytes
  // would leave only 4000.
  for (int i = 0; i < 4100; ++i) accents += "\u00e9";
  EXPECT_EQ(normalize_latex(accents).size(), 8000u);
}

// The empty template list means that each font in the result comes from the bold markers alone.
std::string bold(std::string_view text) {
  return json::dumps_compact(replace_text_runs(Json::array(), text, {.parse_markdown_bold = true}), false);
}

// An unclosed marker makes the rest bold only at the very start of the text; further on it stays
// as text. A pair around blanks stays as text too, and a backslash keeps the markers literal and
// remains in the output. In ***x*** the first two stars open and the next two found close, which
// leaves *x in bold and one plain star.
TEST(TextRuns, BoldSplit) {
  const std::pair<const char*, const char*> cases[] = {
      {"**Revenue** grew", R"([{"text":"Revenue","font":{"bold":true}},{"text":" grew"}])"},
      {"** ** x", R"([{"text":"** ** x"}])"},
      {"**Key point", R"([{"text":"Key point","font":{"bold":true}}])"},
      {"**", R"([{"text":"**"}])"},
      {"Key **point", R"([{"text":"Key **point"}])"},
      {"**a** **b", R"([{"text":"a","font":{"bold":true}},{"text":" **b"}])"},
      {"***x***", R"([{"text":"*x","font":{"bold":true}},{"text":"*"}])"},
      {"a \\**b** c", R"([{"text":"a \\**b** c"}])"},
      {"x **a** y **b**", R"([{"text":"x "},{"text":"a","font":{"bold":true}},{"text":" y "},{"text":"b","font":{"bold":true}}])"},
      {"**E = <latex>mc^2</latex>**",
       R"([{"text":"E = ","font":{"bold":true}},{"type":"latex","latex":"mc^2","display_mode":false,"font":{"bold":true}}])"},
      // A pair across runs is active when the formula between is not blank.
      {"**<latex>x</latex>** y", R"([{"type":"latex","latex":"x","display_mode":false,"font":{"bold":true}},{"text":" y"}])"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(bold(in), want) << in;
  // Without bold parsing the markers are text.
  EXPECT_EQ(json::dumps_compact(replace_text_runs(Json::array(), "**a**")), R"([{"text":"**a**"}])");
}

// Each new piece looks for an old run to take its font and extra keys from, while its content is
// replaced. The cases fix which run wins when positions and kinds disagree.
TEST(TextRuns, TemplateChoice) {
  const Json formula_then_text = Json::parse(
      R"([{"type":"latex","latex":"old","display_mode":true,"font":{"color":"#F00"}},{"text":"T","font":{"size":10},"k":1}])");
  // The kinds are swapped here: the text at position 0 meets a formula and takes the text run
  // instead, with size 10 and k, while the formula at position 1 takes the old formula's
  // display_mode and color.
  EXPECT_EQ(json::dumps_compact(replace_text_runs(formula_then_text, "x <latex>y</latex>")),
            R"([{"text":"x ","font":{"size":10},"k":1},{"type":"latex","latex":"y","display_mode":true,"font":{"color":"#F00"}}])");

  const Json text_with_font = Json::parse(R"([{"text":"old","font":{"family":"Inter"}}])");
  // With no formula run to copy, the formula borrows the text run's font, loses its text key and
  // gets display_mode false. The font comes first because it is kept from the template and the
  // other keys are added after it.
  EXPECT_EQ(json::dumps_compact(replace_text_runs(text_with_font, "<latex>y</latex>")),
            R"([{"font":{"family":"Inter"},"type":"latex","latex":"y","display_mode":false}])");

  // A plain string on a formula run stays a formula.
  const Json formula = Json::parse(R"([{"type":"latex","latex":"old","display_mode":false},{"text":"t"}])");
  EXPECT_EQ(json::dumps_compact(replace_text_runs(formula, "x^2")),
            R"([{"type":"latex","latex":"x^2","display_mode":false}])");
  // Delimiters are stripped on this path as well, even though the input has no latex tags.
  EXPECT_EQ(json::dumps_compact(replace_text_runs(formula, "$$x^2$$")),
            R"([{"type":"latex","latex":"x^2","display_mode":false}])");

  // Position first, then kind: the second text piece takes the run at its own position.
  const Json three = Json::parse(R"([{"text":"A"},{"type":"latex","latex":"b"},{"text":"C","font":{"bold":false}}])");
  // Choosing by kind alone could give the 3 the run of A, which has no font; at position 2 it gets
  // the font with bold false.
  EXPECT_EQ(json::dumps_compact(replace_text_runs(three, "1<latex>2</latex>3")),
            R"([{"text":"1"},{"type":"latex","latex":"2"},{"text":"3","font":{"bold":false}}])");
  // Non-object entries are not template runs.
  EXPECT_EQ(json::dumps_compact(replace_text_runs(Json::parse(R"(["x",{"text":"o","k":2}])"), "new")),
            R"([{"text":"new","k":2}])");
  // A template value that is not an array acts like an empty list.
  EXPECT_EQ(json::dumps_compact(replace_text_runs(Json("not a list"), "new")), R"([{"text":"new"}])");
}

TEST(TextRuns, FallbackFontAndPurity) {
  const Json fallback = Json::parse(R"({"family":"Inter","size":18})");
  // Bold is added to a copy of the fallback font, so the second piece still gets the font without
  // it.
  EXPECT_EQ(json::dumps_compact(replace_text_runs(Json::array(), "**a** b", {.fallback_font = &fallback, .parse_markdown_bold = true})),
            R"([{"font":{"family":"Inter","size":18,"bold":true},"text":"a"},{"font":{"family":"Inter","size":18},"text":" b"}])");
  const Json own = Json::parse(R"([{"text":"o","font":{"family":"Mono"}},{"text":"p","font":null}])");
  const Json before = own;
  // A run whose font is not an object takes the fallback; a run with its own font keeps it.
  EXPECT_EQ(json::dumps_compact(replace_text_runs(own, "x<latex>y</latex>z", {.fallback_font = &fallback})),
            R"([{"text":"x","font":{"family":"Mono"}},{"font":{"family":"Inter","size":18},"type":"latex","latex":"y","display_mode":false},{"text":"z","font":{"family":"Mono"}}])");
  // Neither the template runs nor the fallback font, which is passed by pointer, may change during
  // the call.
  EXPECT_EQ(own, before);
  EXPECT_EQ(fallback, Json::parse(R"({"family":"Inter","size":18})"));
}

TEST(TextRuns, BackToTaggedText) {
  EXPECT_EQ(text_runs_to_tagged_text(Json::parse(R"([{"text":"E = ","font":{"bold":true}},{"type":"latex","latex":"mc^2","display_mode":true}])")),
            "E = <latex>mc^2</latex>");
  // A formula run without a latex key still gives an empty pair of tags. Entries that are not
  // objects, and objects with neither text nor a formula, add nothing.
  EXPECT_EQ(text_runs_to_tagged_text(Json::parse(R"([{"type":"latex"},"skip",7,{"font":{}},{"text":"a"}])")),
            "<latex></latex>a");
  EXPECT_EQ(text_runs_to_tagged_text(Json("text")), "");
  EXPECT_EQ(text_runs_to_tagged_text(Json::object()), "");
  // Round trip through runs.
  const std::string tagged = "R&D: <latex>a^2</latex> and <i>b</i>";
  // The text comes back exactly because the formula has no delimiters or outer blanks to lose.
  EXPECT_EQ(text_runs_to_tagged_text(replace_text_runs(Json::array(), tagged)), tagged);
}

}  // namespace
}  // namespace qv::slides
