// The outline step's pure parts: reading the model's text, the deck title, the table of
// contents and image links in slide Markdown.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "generation/outline/outline_images.hpp"
#include "generation/outline/outline_prompts.hpp"
#include "generation/outline/outline_text.hpp"
#include "generation/outline/table_of_contents.hpp"
#include "web/http_error.hpp"
#include "util/concat.hpp"

namespace qv::generation {
namespace {

// Makes one slide per string, in the given order. The list is taken by value, so its strings can
// be moved into the slides.
core::PresentationOutlineModel outline_of(std::vector<std::string> contents) {
  core::PresentationOutlineModel outline;
  for (auto& c : contents) outline.slides.push_back({std::move(c)});
  return outline;
}

// Joins the HTTP status and the detail, as in "400 Failed to ...", so one comparison checks both.
// The detail must be a JSON string, since get<std::string>() throws on any other type and that
// exception would leave the helper.
std::string error_of(std::string_view text, std::optional<int> count) {
  try {
    read_generated_outline(text, count);
  } catch (const web::HttpError& e) {
    return std::to_string(e.status) + " " + e.detail.get<std::string>();
  }
  return "ok";
}

TEST(OutlineWords, RunsOfNonSpace) {
  EXPECT_EQ(count_outline_words(""), 0u);
  EXPECT_EQ(count_outline_words("  \n\t "), 0u);
  // The five words are "##", "Title", "-", "one,two" and "three": marks standing alone count as
  // words, and a comma without a space does not split one.
  EXPECT_EQ(count_outline_words("## Title\n\n- one,two  three"), 5u);
  EXPECT_EQ(count_outline_words("caf\xc3\xa9\xe2\x80\x83na\xc3\xafve"), 2u);  // an em space separates words
}

TEST(ReadGeneratedOutline, LenientTextBecomesANormalisedOutline) {
  // The reader has to step over the sentence before the fence, the fence itself and two trailing
  // commas. The number 7 is accepted as content and becomes the string "7".
  auto outline = read_generated_outline("Here you go:\n```json\n{\"slides\": [{\"content\": \"## A\"}, {\"content\": 7},],}\n```", std::nullopt);
  ASSERT_EQ(outline.slides.size(), 2u);
  EXPECT_EQ(outline.slides[1].content, "7");

  // A list given as JSON text is decoded; surplus items beyond the count are dropped.
  outline = read_generated_outline(R"({"slides": "[{\"content\": \"a\"}, {\"content\": \"b\"}, \"c\"]"})", 2);
  // The third item is a bare string and not an object, but with a count of 2 it is surplus and
  // does not make the outline fail.
  ASSERT_EQ(outline.slides.size(), 2u);
  EXPECT_EQ(outline.slides[1].content, "b");

  // 60 items are cut to 50; 150 words are cut after the 100th.
  std::string long_text;
  // Words are numbered from zero, so the 100th is "w99". The two spaces after each word would show
  // up at the end of the content if the cut left them there, which the ends_with check below rules
  // out.
  for (int i = 0; i < 150; ++i) long_text += util::concat("w", std::to_string(i), "  ");
  Json many = Json::array();
  for (int i = 0; i < 60; ++i) many.push_back(Json{{"content", long_text}});
  outline = read_generated_outline(Json{{"slides", many}}.dump(), std::nullopt);
  ASSERT_EQ(outline.slides.size(), 50u);
  EXPECT_EQ(count_outline_words(outline.slides[0].content), 100u);
  EXPECT_TRUE(outline.slides[0].content.ends_with("w99"));
}

TEST(ReadGeneratedOutline, Failures) {
  // Text that is not JSON, a top-level array and a "slides" value of the wrong type all share this
  // message. Too few slides for the requested count has its own, while an empty list passes when
  // no count is given.
  const std::string unreadable = "400 Failed to generate presentation outlines. Please try again.";
  EXPECT_EQ(error_of("not json at all", std::nullopt), unreadable);
  EXPECT_EQ(error_of("[1, 2]", std::nullopt), unreadable);
  EXPECT_EQ(error_of(R"({"slides": 3})", std::nullopt), unreadable);
  EXPECT_EQ(error_of(R"({"slides": [{"content": "a"}]})", 2),
            "400 Failed to generate presentation outlines with requested number of slides. Please try again.");
  EXPECT_EQ(error_of(R"({"slides": []})", std::nullopt), "ok");
}

TEST(DeckTitle, FromTheFirstItem) {
  // 98 characters, then a word that crosses the 100th.
  const std::string long_words = "Rooftop hives " + std::string(40, 'a') + " " + std::string(43, 'b') + " tail words";
  // The title comes from the first item alone, so an empty first item gives the default even if a
  // second has a heading. A "Page 2:" prefix is removed only with a capital P, and a line that is
  // nothing but "Page 1" gives way to the next one. For the limit, 99 letters and " yz" are cut
  // back to the 99, while a word ending exactly at 100 stays whole.
  const struct {
    std::vector<std::string> items;
    std::string title;
  } cases[] = {
      {{}, "Untitled Presentation"},
      // The first line only, its heading marks gone: the presenter line is not part of it.
      {{"## Urban Beekeeping: Honey on the Rooftops\n\nPresented by Ana Ruiz\n## Why"},
       "Urban Beekeeping: Honey on the Rooftops"},
      {{"\n\n   \n#   Solar   power\t today  ##\nBody"}, "Solar power today"},
      {{"# Page 2: Market review"}, "Market review"},
      {{"  ### Page 12 -, Growth"}, "Growth"},
      {{"# Page 1\n## Real title\nBody"}, "Real title"},
      {{"# page 2: lower case stays"}, "page 2: lower case stays"},
      {{"a/b\\c#d"}, "abcd"},
      // Cut at the last word boundary within 100 characters; one word longer than that is cut.
      {{long_words}, "Rooftop hives " + std::string(40, 'a') + " " + std::string(43, 'b')},
      {{std::string(120, 'x')}, std::string(100, 'x')},
      {{std::string(99, 'x') + " yz"}, std::string(99, 'x')},
      {{std::string(100, 'x') + " yz"}, std::string(100, 'x')},
      // Characters, not bytes: 100 two-byte letters fit.
      {{std::string(50, 'a') + " " + [] { std::string s; for (int i = 0; i < 60; ++i) s += "\xC3\xA9"; return s; }()},
       std::string(50, 'a')},
      {{"", "## Second"}, "Untitled Presentation"},
      {{"   \n ## \n"}, "Untitled Presentation"},
  };
  for (const auto& c : cases) EXPECT_EQ(presentation_title_from_outline(outline_of(c.items)), c.title) << c.items.size();
}

TEST(TableOfContents, CountsMakeTheRequestedDeck) {
  const struct {
    int n;
    // The number of content items left once the table slides are taken out of n. For example, a
    // deck of 20 has 18 items and 2 tables, and a deck of 50 has 45 items and 5 tables.
    int outlines;
  } with_target[] = {{3, 2}, {10, 9}, {11, 10}, {12, 11}, {20, 18}, {22, 20}, {30, 27}, {40, 36}, {50, 45}};
  for (bool title : {true, false}) {
    for (const auto& c : with_target) {
      EXPECT_EQ(get_no_of_outlines_to_generate_for_n_slides(c.n, true, title), c.outlines) << c.n;
      // The two functions must agree: the items from the first and the tables from the second add
      // up to exactly the requested deck, with or without a title slide.
      EXPECT_EQ(c.outlines + get_no_of_toc_required_for_n_outlines(c.outlines, title, c.n), c.n) << c.n;
      EXPECT_EQ(get_no_of_outlines_to_generate_for_n_slides(c.n, false, title), c.n);
    }
  }
  // Zero or a negative number of items gives no table slides, never a negative count.
  EXPECT_EQ(toc_slide_count(0, true), 0);
  EXPECT_EQ(toc_slide_count(-4, false), 0);
  // Without a target, with a title slide: 1 item gives 0, 2 to 11 give 1, 12 to 21 give 2, 50 give 5.
  const std::pair<int, int> without_target[] = {{0, 0}, {1, 0}, {2, 1}, {11, 1}, {12, 2}, {21, 2}, {22, 3}, {50, 5}};
  for (auto [items, tocs] : without_target) EXPECT_EQ(get_no_of_toc_required_for_n_outlines(items, true, std::nullopt), tocs) << items;
  // The title slide is not listed in the table, so 11 items with one leave 10 to list, which fit
  // on one table. Without it all 11 are listed and need a second.
  EXPECT_EQ(get_no_of_toc_required_for_n_outlines(11, false, std::nullopt), 2);
}

TEST(TableOfContents, ItemsListTheSlidesWithTheirPages) {
  auto outline = outline_of({"## Title slide", "## Second\nBody", "Plain sentence here. More.", "no ending\nsecond line"});
  auto with_toc = get_presentation_outline_model_with_toc(outline, 1, true);
  ASSERT_EQ(with_toc.slides.size(), 5u);
  // The table goes in after the title slide and pushes the later items back by one, so the second
  // item is now page 3. A title is the heading without its marks, the first sentence, or the first
  // line if no sentence ends there.
  EXPECT_EQ(with_toc.slides[1].content,
            "## Table of Contents\n\n- Page number: 3, Title: Second\n- Page number: 4, Title: Plain sentence here.\n"
            "- Page number: 5, Title: no ending");
  EXPECT_EQ(outline.slides.size(), 4u) << "the given outline is not changed";

  // Twelve items, two sections of six and five listed items; pages count both tables.
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("## S" + std::to_string(i));
  with_toc = get_presentation_outline_model_with_toc(outline_of(twelve), 2, true);
  ASSERT_EQ(with_toc.slides.size(), 14u);
  // The title slide is page 1 and the two tables are pages 2 and 3, so S1 lands on page 4 and S11
  // on page 14. The first table lists S1 to S6 and the second S7 to S11.
  EXPECT_TRUE(with_toc.slides[1].content.starts_with("## Table of Contents\n\n- Page number: 4, Title: S1\n"));
  EXPECT_TRUE(with_toc.slides[2].content.ends_with("- Page number: 14, Title: S11"));

  // Without a title slide the table goes first; a section that lists nothing is the bare heading.
  with_toc = get_presentation_outline_model_with_toc(outline_of({"only"}), 2, false);
  // Both requested tables are added although there is only one item to list, which puts that item
  // on page 3.
  ASSERT_EQ(with_toc.slides.size(), 3u);
  EXPECT_EQ(with_toc.slides[0].content, "## Table of Contents\n\n- Page number: 3, Title: only");
  EXPECT_EQ(with_toc.slides[1].content, "## Table of Contents");
  // A title slide alone leaves nothing to list, so no table is added even though one was asked
  // for.
  EXPECT_EQ(get_presentation_outline_model_with_toc(outline_of({"title only"}), 1, true).slides.size(), 1u);
  EXPECT_EQ(toc_item_title("   \n  "), "Slide");
}

// Each pair becomes one layout at the same position, so the index returned by the selection can be
// read straight off the list in the test.
slides::PresentationLayoutModel catalog_of(std::vector<std::pair<std::string, std::string>> id_and_description) {
  slides::PresentationLayoutModel catalog;
  for (auto& [id, description] : id_and_description) {
    slides::SlideLayoutModel layout;
    layout.id = id;
    layout.description = description;
    layout.json_schema = Json{{"title", id}};
    catalog.slides.push_back(layout);
  }
  return catalog;
}

TEST(TableOfContents, LayoutIsFoundByItsWordsThenByLists) {
  // The agenda layout wins over the numbered list that stands before it: list wording is used only
  // when no layout speaks of contents, as in the next check.
  EXPECT_EQ(select_toc_or_list_slide_layout_index(catalog_of({{"a", "Intro"}, {"b", "A numbered list"}, {"c", "The Agenda"}})), 2);
  EXPECT_EQ(select_toc_or_list_slide_layout_index(catalog_of({{"a", "Intro"}, {"b", "Key bullets for findings"}})), 1);
  // Nothing matches here, so the result is -1; the id "indexed" does not count as a match.
  EXPECT_EQ(select_toc_or_list_slide_layout_index(catalog_of({{"a", "Intro"}, {"indexed", "nothing"}})), -1);
  // The id is searched as well as the description, so a layout with an empty description can still
  // be found.
  EXPECT_EQ(select_toc_or_list_slide_layout_index(catalog_of({{"TOC", ""}})), 0);
  // The first pattern that matches anything wins over an earlier layout matched by a later one.
  EXPECT_EQ(select_toc_or_list_slide_layout_index(catalog_of({{"a", "outline"}, {"b", "Table of Contents"}})), 1);
}

TEST(OutlineImages, LinksInOrderOnce) {
  auto urls = get_images_for_slides_from_outline(outline_of({
      "see https://a.example/p/one.PNG?size=2&x=1 then https://a.example/p/one.PNG?size=2&x=1 and "
      "http://b.example/two.jpeg, http://c.example/page.html https://d.example/three.webp\"",
      "none here",
  }).slides);
  // There is one list per slide, so a slide without images keeps its place with an empty list.
  ASSERT_EQ(urls.size(), 2u);
  // The repeated link is listed once. The query string belongs to the link, the comma and the
  // closing quote after a link do not, and the capital .PNG is accepted while the .html page is
  // left out.
  EXPECT_EQ(urls[0], (std::vector<std::string>{"https://a.example/p/one.PNG?size=2&x=1", "http://b.example/two.jpeg",
                                                "https://d.example/three.webp"}));
  EXPECT_TRUE(urls[1].empty());
}

TEST(OutlinePrompt, SettingsLines) {
  OutlinePromptInput input;
  input.content = "Bees";
  // The spaces and the capital letter are deliberate: the value must still be recognised as
  // automatic detection and not be printed as a language name.
  input.language = " Auto ";
  const std::string user = outline_user_prompt(input);
  EXPECT_NE(user.find("Number of Slides: auto-detect, maximum 50\n"), std::string::npos);
  EXPECT_NE(user.find("Language: auto-detect\n"), std::string::npos);
  EXPECT_NE(user.find("Include Title Slide: True\n"), std::string::npos);
  // The table of contents line is left out altogether when none is asked for, whereas the title
  // slide line is present by default.
  EXPECT_EQ(user.find("Include Table Of Contents"), std::string::npos);
  EXPECT_TRUE(user.ends_with("Context: None\n"));
  // The same input is changed and used again, so the second prompt shows each default giving way
  // to a given value.
  input.n_slides = 7;
  input.language = "German";
  input.include_table_of_contents = true;
  input.additional_context = "Doc text";
  const std::string second = outline_user_prompt(input);
  EXPECT_NE(second.find("Number of Slides: 7\nMaximum Slide Outlines: 50\nMaximum Words Per Outline: 100\nLanguage: German\n"),
            std::string::npos);
  EXPECT_NE(second.find("Include Table Of Contents: true\n"), std::string::npos);
  EXPECT_TRUE(second.ends_with("Context: Doc text\n"));

  // Verbosity sets the words per slide: about 20 for "concise" and about 40 when none is given.
  EXPECT_NE(outline_system_prompt("concise", false, true).find("around 20 words"), std::string::npos);
  EXPECT_NE(outline_system_prompt(std::nullopt, true, false).find("around 40 words"), std::string::npos);
  EXPECT_NE(outline_system_prompt("concise", false, true).find("Include a table of contents slide"), std::string::npos);
  EXPECT_NE(outline_system_prompt("text-heavy", false, false).find("Do not include presenter name in any slides."),
            std::string::npos);
}

}  // namespace
}  // namespace qv::generation
