/*
 * Builds small slide trees, fills them with content JSON and compares single keys of the result.
 * Content is an object keyed by component id and then by element name, and the helpers
 * text_element, tree_of and filled produce the template side. The tests go from key lookup to the
 * writers for each element type, then to lists, tables and infographics, whose output takes its
 * style or missing data from the template. The last test leaves filling aside and checks content
 * against a JSON schema. No state is shared between tests, because every fill works on its own
 * copy of the tree.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/deck_store/chat_content_fill.hpp"
#include "chat/deck_store/layout_catalog_lookup.hpp"
#include "chat/model_facing_error.hpp"
#include "chat_test_support.hpp"
#include "util/concat.hpp"

namespace qv::chat {
namespace {

using testing::J;

// Keys in extra are copied in last, so they can replace a default, such as decorative, as well as
// add a key of their own, such as tag.
Json text_element(const char* name, const char* text, Json extra = Json::object()) {
  // The text is held twice, once under "text" and once as the only run, so a template element
  // starts with both in agreement.
  Json e{{"type", "text"}, {"name", name}, {"decorative", false}, {"text", text}, {"runs", Json::array({{{"text", text}}})}};
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

Json tree_of(Json components) { return Json{{"id", "t"}, {"components", std::move(components)}}; }

// The tree is taken by value: the fill changes this copy, and a const template can be reused for
// the next case.
Json filled(Json tree, const Json& content) {
  apply_chat_content_to_ui(tree, content, Json());
  return tree;
}

// The text of element `e` of component `c`.
Json text_at(const Json& tree, size_t c, size_t e) { return tree["components"][c]["elements"][e].value("text", Json()); }

// Both components are called "chart", so only their order tells them apart: the first looks for
// chart_0 and the second for chart_1 before the bare id is considered.
TEST(ChatContentFill, RepeatedComponentIdsTakeNumberedKeysThenTheBareId) {
  const Json two = tree_of(Json::array({{{"id", "chart"}, {"elements", Json::array({text_element("label", "old")})}},
                                         {{"id", "chart"}, {"elements", Json::array({text_element("label", "old")})}}}));
  struct Case {
    const char* content;
    const char* first;
    const char* second;
  } cases[] = {
      {R"({"chart_0": {"label": "zero"}, "chart_1": {"label": "one"}})", "zero", "one"},
      // Only the bare id: the first component takes it, the second keeps its template text.
      {R"({"chart": {"label": "bare"}})", "bare", "old"},
      // A value that is not an object supplies nothing.
      {R"({"chart_0": "text", "chart": {"label": "bare"}})", "bare", "old"},
  };
  for (const auto& c : cases) {
    // Each case starts again from "old" in both components, since the template itself is never
    // filled.
    const Json out = filled(two, J(c.content));
    EXPECT_EQ(text_at(out, 0, 0), c.first) << c.content;
    EXPECT_EQ(text_at(out, 1, 0), c.second) << c.content;
  }
  // A component id that occurs once never reads a numbered key.
  const Json one = tree_of(Json::array({{{"id", "card"}, {"elements", Json::array({text_element("label", "old")})}}}));
  // With a single "card" in the tree, card_0 matches nothing and the template text stays.
  EXPECT_EQ(text_at(filled(one, J(R"({"card_0": {"label": "x"}})")), 0, 0), "old");
  EXPECT_EQ(text_at(filled(one, J(R"({"card": "not an object"})")), 0, 0), "old");
}

// The second "title" looks for title_2 before title, and card_2_heading can be reached as
// card_heading, without its number, or simply as heading.
TEST(ChatContentFill, ElementNamesFindNumberedAndShortenedKeys) {
  const Json tree = tree_of(Json::array(
      {{{"id", "c"},
        {"elements", Json::array({text_element("title", "t1"), text_element("title", "t2"),
                                  text_element("card_2_heading", "h"), text_element("plain", "p")})}}}));
  // In the last case title_2 is present but is a boolean. It still counts as the match for the
  // second title, which therefore keeps "t2" instead of falling back to the 42 under title.
  struct Case {
    const char* content;
    std::vector<const char*> texts;
  } cases[] = {
      {R"({"title": "first", "title_2": "second", "heading": "H"})", {"first", "second", "H", "p"}},
      // Without title_2 the second title reads the plain name too.
      {R"({"title": "both", "card_heading": "CH"})", {"both", "both", "CH", "p"}},
      // Numbers become text, booleans write nothing, empty text keeps the template.
      {R"({"title": 42, "title_2": true, "plain": ""})", {"42", "t2", "h", "p"}},
  };
  for (const auto& c : cases) {
    // Puts the case's object under the component id, giving for example {"c": {"title": 42}}.
    const Json out = filled(tree, J(R"({"c": )" + std::string(c.content) + "}"));
    for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(text_at(out, 0, i), c.texts[i]) << c.content << " #" << i;
  }
}

// A missing decorative key has the same effect as true: the element is left alone. Only an
// explicit false opens it to content.
TEST(ChatContentFill, OnlyElementsMarkedNotDecorativeAreWritten) {
  Json absent = text_element("label", "old");
  // text_element sets the key to false, so it has to be erased to get an element that lacks it.
  absent.erase("decorative");
  Json decorative = text_element("label", "old", {{"decorative", true}});
  const Json tree = tree_of(Json::array({{{"id", "c"}, {"elements", Json::array({absent, decorative})}}}));
  const Json out = filled(tree, J(R"({"c": {"label": "new"}})"));
  EXPECT_EQ(text_at(out, 0, 0), "old");
  EXPECT_EQ(text_at(out, 0, 1), "old");
}

TEST(ChatContentFill, ValueWritersByElementType) {
  // The element, value and expected strings are JSON inside raw literals, so "\\[a+b\\]" in the
  // value column reaches the writer as \[a+b\] once it is parsed.
  struct Case {
    const char* name;
    const char* element;
    const char* value;
    const char* key;       // the element key to compare
    const char* expected;  // its expected JSON
  } cases[] = {
      {"math unwraps $$", R"({"type": "math"})", R"("$$x^2$$")", "latex", R"("x^2")"},
      {"math unwraps \\[ \\]", R"({"type": "math"})", R"("  \\[a+b\\] ")", "latex", R"("a+b")"},
      {"math blank keeps", R"({"type": "math", "latex": "old"})", R"("   ")", "latex", R"("old")"},
      {"text-list keeps empty items", R"({"type": "text-list", "items": []})", R"(["a", "", "c"])", "items",
       R"([[{"text": "a"}], [{"text": ""}], [{"text": "c"}]])"},
      {"text-list needs a list", R"({"type": "text-list", "items": [[{"text": "x"}]]})", R"("a")", "items",
       R"([[{"text": "x"}]])"},
      {"image url and prompt", R"({"type": "image", "is_icon": false, "data": "old"})",
       R"({"image_url": "https://x.test/a.png", "image_prompt": "a cat"})", "data", R"("https://x.test/a.png")"},
      {"image without url", R"({"type": "image", "is_icon": false, "data": "old"})", R"({"image_prompt": "a cat"})",
       "data", R"("old")"},
      {"text bold markup", R"({"type": "text", "runs": [{"text": "x"}]})", R"("**Big** deal")", "runs",
       R"([{"text": "Big", "font": {"bold": true}}, {"text": " deal"}])"},
  };
  for (const auto& c : cases) {
    Json element = J(c.element);
    // Name and marking are added here so that a case lists only what matters to its type. Without
    // decorative set to false the fill would skip the element, and the cases that expect a change
    // would fail.
    element["name"] = "v";
    element["decorative"] = false;
    const Json tree = tree_of(Json::array({{{"id", "c"}, {"elements", Json::array({element})}}}));
    const Json out = filled(tree, J(R"({"c": {"v": )" + std::string(c.value) + "}}"));
    // value() with a null default turns a key that was not written into a failed comparison,
    // whereas operator[] on const JSON must not be given a missing key.
    EXPECT_EQ(out["components"][0]["elements"][0].value(c.key, Json()), J(c.expected)) << c.name;
  }
  // The math value is cut to 4000 characters.
  Json math{{"type", "math"}, {"name", "v"}, {"decorative", false}};
  // 5000 characters go in and 4000 are expected back, so an overlong formula is shortened and not
  // refused.
  const Json out = filled(tree_of(Json::array({{{"id", "c"}, {"elements", Json::array({math})}}})),
                          Json{{"c", {{"v", std::string(5000, 'x')}}}});
  EXPECT_EQ(out["components"][0]["elements"][0]["latex"].get<std::string>().size(), 4000u);
}

// The list decides how many children remain: four template children and two items leave two.
TEST(ChatContentFill, ListsCloneTemplateChildrenCentredOnlyForGroups) {
  for (const char* type : {"group", "flex"}) {
    Json children = Json::array();
    for (const char* t : {"c0", "c1", "c2", "c3"}) children.push_back(text_element("label", t));
    // The layout has no decorative key and its list is still applied, unlike a text element, which
    // needs the key set to false. Its children do carry it.
    const Json layout{{"type", type}, {"name", "items"}, {"children", children}};
    const Json tree = tree_of(Json::array({{{"id", "c"}, {"elements", Json::array({layout})}}}));
    const Json out = filled(tree, J(R"({"c": {"items": ["x", "y"]}})"));
    const Json& got = out["components"][0]["elements"][0]["children"];
    // Stops the test here if the count is wrong, because the lines below index the array without a
    // bounds check.
    ASSERT_EQ(got.size(), 2u) << type;
    // Each clone is filled from its item; the runs keep the style of the template child.
    EXPECT_EQ(got[0]["text"], "x") << type;
    EXPECT_EQ(got[1]["text"], "y") << type;
  }
  // Which template child each clone came from shows in a key only that child has.
  Json children = Json::array();
  // The tag is not touched by content, so it survives cloning and names the template child that
  // each clone was made from.
  for (int i = 0; i < 4; ++i) children.push_back(text_element("label", "t", {{"tag", i}}));
  for (auto [type, first] : {std::pair{"group", 1}, std::pair{"flex", 0}}) {
    const Json tree = tree_of(Json::array(
        {{{"id", "c"}, {"elements", Json::array({{{"type", type}, {"name", "items"}, {"children", children}}})}}}));
    const Json out = filled(tree, J(R"({"c": {"items": ["x", "y"]}})"));
    const Json& got = out["components"][0]["elements"][0]["children"];
    // A group takes its clones from the middle of the template: (4 - 2) / 2 = 1, so tags 1 and 2.
    // A flex starts at the front, with tags 0 and 1.
    EXPECT_EQ(got[0]["tag"], first) << type;
    EXPECT_EQ(got[1]["tag"], first + 1) << type;
  }
}

TEST(ChatContentFill, TablesStyleCellsFromTheTemplateRowsBeyondItKeepItsBanding) {
  // Every template cell has its own colour, so a colour in the result identifies the cell whose
  // style was used.
  const Json table = J(R"({"type": "table", "name": "t", "decorative": false, "font": {"family": "Inter"},
    "columns": [{"runs": [{"text": "H"}], "color": "#111111"}],
    "rows": [[{"runs": [{"text": "a"}], "color": "#222222"}], [{"runs": [{"text": "b"}], "color": "#333333"}]]})");
  const Json tree = tree_of(Json::array({{{"id", "c"}, {"elements", Json::array({table})}}}));
  // The content outgrows the template both ways: two columns against one, and five rows against
  // two.
  const Json out =
      filled(tree, J(R"({"c": {"t": {"columns": ["X", "Y"], "rows": [["1"], ["2", "3"], ["4"], ["5"], ["6"]]}}})"));
  const Json& t = out["components"][0]["elements"][0];
  EXPECT_EQ(t["columns"].size(), 2u);
  EXPECT_EQ(t["columns"][1]["color"], "#111111");  // from the last template header cell
  EXPECT_EQ(t["rows"][1][1]["color"], "#333333");  // from the last cell of its template row
  // Beyond the template's rows: styled like the template row of the same band.
  EXPECT_EQ(t["rows"][2][0]["color"], "#222222");
  // Two template rows make two bands. Row 3 gives 3 % 2 = 1 and takes the second row's colour,
  // while rows 2 and 4 give 0 and take the first's.
  EXPECT_EQ(t["rows"][3][0]["color"], "#333333");
  EXPECT_EQ(t["rows"][4][0]["color"], "#222222");
  // The template cell's run has no font of its own, so the font seen here is the one set on the
  // whole table.
  EXPECT_EQ(t["rows"][2][0]["runs"][0]["font"], J(R"({"family": "Inter"})"));
  EXPECT_EQ(t["rows"][2][0]["runs"][0]["text"], "4");
}

// The first fill sends only a value, leaving type and limits to the template, and 7 lies within 0
// to 10. The second turns the limits round, with a minimum of 10 above a maximum of 1, and the
// whole fill throws.
TEST(ChatContentFill, InfographicDataThatBreaksItsTypeFailsTheFill) {
  const Json info = J(R"({"type": "infographic", "name": "g", "decorative": false,
    "data": {"type": "gauge", "min_value": 0, "max_value": 10, "value": 5}})");
  const Json tree = tree_of(Json::array({{{"id", "c"}, {"elements", Json::array({info})}}}));
  EXPECT_EQ(filled(tree, J(R"({"c": {"g": {"data": {"value": 7}}}})"))["components"][0]["elements"][0]["data"]["value"],
            7);
  EXPECT_THROW(filled(tree, J(R"({"c": {"g": {"data": {"min_value": 10, "max_value": 1}}}})")), ModelFacingError);
}

// The schema forbids additional properties at both levels, yet a __speaker_note__ at the root and
// one inside the component produce no error.
TEST(ChatContentValidation, SpeakerNotesAreIgnoredAndAtMostTenSortedErrorsAreReported) {
  const Json schema = J(R"({"type": "object", "additionalProperties": false,
    "properties": {"c": {"type": "object", "additionalProperties": false, "properties": {"t": {"type": "string"}}}}})");
  EXPECT_TRUE(validate_slide_content(J(R"({"c": {"t": "x", "__speaker_note__": "n"}, "__speaker_note__": "n"})"), schema)
                  .empty());
  Json content = Json::object();
  Json props = Json::object();
  // Makes 25 integers where the schema wants strings, so there are 25 errors to choose from.
  // Starting at 100 keeps every key at three digits, which makes text order equal to number order.
  for (int i = 0; i < 25; ++i) {
    content[util::concat("k", std::to_string(100 + i))] = i;
    props[util::concat("k", std::to_string(100 + i))] = {{"type", "string"}};
  }
  const Json many{{"type", "object"}, {"properties", props}};
  const auto errors = validate_slide_content(content, many);
  ASSERT_EQ(errors.size(), 10u);
  // Each message starts with the path of the value and a colon. After sorting, the ten that are
  // kept run from k100 to k109.
  EXPECT_EQ(errors.front().substr(0, 6), "k100: ");
  EXPECT_EQ(errors.back().substr(0, 6), "k109: ");
  // An error on the root value has no key to name, so its path is written as "$".
  EXPECT_EQ(validate_slide_content(J("[]"), J(R"({"type": "object"})")).front().substr(0, 3), "$: ");
}

}  // namespace
}  // namespace qv::chat
