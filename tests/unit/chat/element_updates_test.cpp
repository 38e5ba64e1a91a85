/*
 * Checks the functions that rewrite slide elements in place: text, lists, tables, vectors,
 * infographics, fonts and colours. A typical case builds an element, applies an update and
 * compares the stored JSON; refusals are compared by message, and an empty string means the update
 * went through. New text and cells take the formatting of what they replace, or of a neighbour
 * where nothing stood before. Several tests apply updates to one element in turn, so the order of
 * their steps matters.
 */
#include <gtest/gtest.h>

#include "chat/elements/content_update_request.hpp"
#include "chat/elements/element_style_patch.hpp"
#include "chat/elements/sibling_style.hpp"
#include "chat/elements/table_updates.hpp"
#include "chat/elements/text_updates.hpp"
#include "chat/elements/visual_updates.hpp"
#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;
using testing::refusal;

// Tells whether the arguments hold content that the element's type can use. For text an empty
// string still counts, since it clears the element, while a chart needs a known key that is not
// null: title null and an unknown foo are no request, but legend false is. A flex accepts even an
// empty vector object as a request, whereas a vector does not.
TEST(ContentUpdateRequest, ByElementType) {
  // The cases hold pointers to these values, so they are named locals that outlive the table
  // rather than temporaries.
  const Json empty_text = "", text = "hello", items = J(R"(["a"])"), two_items = J(R"(["a", "b"])");
  const Json table = J(R"({"rows": []})"), null_chart = J(R"({"title": null, "foo": 1})"),
             chart = J(R"({"legend": false})"), empty = Json::object(), vector = J(R"({"closed": true})");
  struct Case {
    const char* type;
    ElementContentArgs args;
    bool expected;
  };
  const Case cases[] = {
      {"text", {.text = &empty_text}, true},
      {"math", {.items = &items}, false},
      {"text-list", {.items = &items}, true},
      {"text-list", {.text = &text}, false},
      {"table", {.table_cell = &table}, true},
      {"table", {.text = &text}, false},
      {"chart", {.chart = &null_chart}, false},
      {"chart", {.chart = &chart}, true},
      {"vector", {.vector = &empty}, false},
      {"vector", {.vector = &vector}, true},
      {"vector", {.infographic = &vector}, false},
      {"infographic", {.infographic = &vector}, true},
      {"image", {.text = &text}, true},
      {"image", {.items = &two_items}, false},
      {"image", {.text = &empty_text, .items = &items}, false},
      {"flex", {.vector = &empty}, true},
      {"flex", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(content_update_requested_for_type(c.type, c.args), c.expected) << c.type;
}

// The element's name labels the message, with "text" standing in when there is none. The first
// input has 11 characters against a limit of 10, the second 2 against a minimum of 3.
TEST(TextUpdates, LengthLimits) {
  Json title = J(R"({"type": "text", "name": "title", "max_length": 10, "runs": [{"text": "old"}]})");
  EXPECT_EQ(refusal([&] { update_text_element(title, "eleven char"); }), "title must be at most 10 character(s).");
  Json unnamed = J(R"({"type": "text", "min_length": 3, "runs": []})");
  EXPECT_EQ(refusal([&] { update_text_element(unnamed, "ab"); }), "text must be at least 3 character(s).");
  // Characters, not bytes; non-integer limits are no limits.
  Json accents = J(R"({"type": "text", "max_length": 3, "runs": []})");
  // Three characters take six bytes in UTF-8, so a byte count would refuse this text.
  EXPECT_EQ(refusal([&] { update_text_element(accents, "éèê"); }), "");
  // 10.0 is stored as a float, so the 20 characters pass although the value is a whole number.
  Json fractional = J(R"({"type": "text", "max_length": 10.0, "runs": []})");
  EXPECT_EQ(refusal([&] { update_text_element(fractional, "much longer than ten"); }), "");
}

TEST(TextUpdates, RunsKeepFormatting) {
  Json element = J(R"({"type": "text", "text": "old", "font": {"size": 18},
                       "runs": [{"text": "old", "font": {"family": "Inter", "bold": true}}]})");
  // The new run copies the old run's font, and the asterisks stay as typed because Markdown is not
  // parsed here. The element's own text key is kept in step with the run.
  update_text_element(element, "New **title**");
  EXPECT_EQ(element["runs"], J(R"([{"text": "New **title**", "font": {"family": "Inter", "bold": true}}])"));
  EXPECT_EQ(element["text"], "New **title**");

  // The tag splits the text into a plain run and a latex run, and the text key is removed rather
  // than left with the old title.
  update_text_element(element, "E = <latex>mc^2</latex>");
  EXPECT_FALSE(element.contains("text"));
  ASSERT_EQ(element["runs"].size(), 2u);
  EXPECT_EQ(element["runs"][1]["type"], "latex");
  EXPECT_EQ(element["runs"][1]["latex"], "mc^2");

  // With no run to copy from, the element's font becomes the font of the new run.
  Json bare = J(R"({"type": "text", "font": {"size": 18}})");
  update_text_element(bare, "x");
  EXPECT_EQ(bare["runs"], J(R"([{"font": {"size": 18}, "text": "x"}])"));
}

// Items keep the style of the item at their position. The third has no predecessor, so it takes
// the last one's #222; its five characters just meet the item limit.
TEST(TextUpdates, Lists) {
  Json list = J(R"({"type": "text-list", "font": {"size": 14}, "min_items": 1, "max_items": 3, "max_item_length": 5,
                    "items": [[{"text": "a", "font": {"color": "#111"}}], [{"text": "b", "font": {"color": "#222"}}]]})");
  update_text_list_element(list, J(R"(["one", "two", "three"])"));
  EXPECT_EQ(list["items"], J(R"([[{"text": "one", "font": {"color": "#111"}}],
                                 [{"text": "two", "font": {"color": "#222"}}],
                                 [{"text": "three", "font": {"color": "#222"}}]])"));
  update_text_list_element(list, J(R"(["x"])"));
  EXPECT_EQ(list["items"].size(), 1u);
  EXPECT_EQ(refusal([&] { update_text_list_element(list, Json::array()); }), "Text list requires at least 1 item(s).");
  EXPECT_EQ(refusal([&] { update_text_list_element(list, J(R"(["a", "b", "c", "d"])")); }),
            "Text list allows at most 3 item(s).");
  // Items are numbered from 1 in the message: "toolong" has 7 characters and is the second.
  EXPECT_EQ(refusal([&] { update_text_list_element(list, J(R"(["ok", "toolong"])")); }),
            "list item 2 must be at most 5 character(s).");
}

// One cell is changed and its formatting kept. A plain string or number in a cell's place is no
// valid target, because there are no runs to rewrite.
TEST(TableUpdates, OneCell) {
  const Json base = J(R"({"type": "table",
      "columns": [{"runs": [{"text": "H1", "font": {"bold": true}}]}, "plain"],
      "headers": ["X"],
      "rows": [[{"runs": [{"text": "a"}], "font": {"size": 10}}, 5], "not a row"]})");
  Json table = base;
  update_table_cell(table, J(R"({"section": "columns", "column_index": 0, "text": "Head"})"));
  EXPECT_EQ(table["columns"][0]["runs"], J(R"([{"text": "Head", "font": {"bold": true}}])"));
  // Null text empties the cell instead of failing. The old run has no font of its own, so the new
  // one takes the cell's size 10.
  update_table_cell(table, J(R"({"section": "rows", "row_index": 0, "column_index": 0, "text": null})"));
  EXPECT_EQ(table["rows"][0][0]["runs"], J(R"([{"text": "", "font": {"size": 10}}])"));

  // The message tells how far the lookup got. A null row index is refused like one out of range,
  // whereas row 1 exists but is a string, so the failure is reported for its column.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"section": "columns", "column_index": 2, "text": "x"})", "Invalid table column index."},
      {R"({"section": "columns", "column_index": -1, "text": "x"})", "Invalid table column index."},
      {R"({"section": "columns", "column_index": 1, "text": "x"})", "Target table cell is invalid."},
      {R"({"section": "rows", "row_index": 5, "column_index": 0, "text": "x"})", "Invalid table row index."},
      {R"({"section": "rows", "row_index": null, "column_index": 0, "text": "x"})", "Invalid table row index."},
      {R"({"section": "rows", "row_index": 1, "column_index": 0, "text": "x"})", "Invalid table cell column index."},
      {R"({"section": "rows", "row_index": 0, "column_index": 3, "text": "x"})", "Invalid table cell column index."},
      {R"({"section": "rows", "row_index": 0, "column_index": 1, "text": "x"})", "Target table cell is invalid."},
  };
  for (const auto& [cell, message] : refusals) {
    // A fresh copy keeps one case's effects out of the next.
    Json copy = base;
    EXPECT_EQ(refusal([&] { update_table_cell(copy, J(cell)); }), message) << cell;
  }
}

TEST(TableUpdates, WholeTable) {
  Json table = J(R"({"type": "table", "max_rows": 4,
      "columns": [{"runs": [{"text": "A", "font": {"bold": true}}], "font": {"size": 12}}, "junk", {"runs": []}],
      "rows": [[{"runs": [{"text": "1", "font": {"italic": true}}]}]],
      "headers": ["kept"]})");
  // The empty columns list gives way to headers, but the result is stored under columns and the
  // element's own headers stay. Null becomes an empty text and true becomes "True".
  update_table_element(table, J(R"({"columns": [], "headers": ["Name", {"runs": [{"type": "latex", "latex": "x"}]}],
                                   "rows": [["Ann", 3], [null, {"value": true}]]})"));
  // A cell takes the style of the cell in its place; "junk" is no style. The added row and the
  // cell beyond its row's end are styled like the last cell of the row before.
  EXPECT_EQ(table["columns"], J(R"([
      {"runs": [{"text": "Name", "font": {"bold": true}}], "font": {"size": 12}},
      {"runs": [{"type": "latex", "latex": "x", "display_mode": false}]}])"));
  EXPECT_EQ(table["rows"], J(R"([[{"runs": [{"text": "Ann", "font": {"italic": true}}]},
                                  {"runs": [{"text": "3", "font": {"italic": true}}]}],
                                 [{"runs": [{"text": "", "font": {"italic": true}}]},
                                  {"runs": [{"text": "True", "font": {"italic": true}}]}]])"));
  EXPECT_EQ(table["headers"], J(R"(["kept"])"));

  // Empty columns without headers count as missing, while empty headers count as given and fail
  // later on the column count. Rows must be as wide as the header, so three cells under two
  // columns are refused, and five rows exceed the max_rows of 4 set above.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"headers": ["A"]})", "table update requires columns/headers and rows."},
      {R"({"columns": "A", "rows": []})", "table update requires columns/headers and rows."},
      {R"({"columns": ["A"], "rows": ["x"]})", "table rows must be lists."},
      {R"({"columns": [], "rows": []})", "table update requires columns/headers and rows."},
      {R"({"columns": [], "headers": [], "rows": []})", "table must contain at least one column."},
      {R"({"columns": [], "headers": ["A", "B"], "rows": [["1", "2", "3"]]})", "each table row must match the column count."},
      {R"({"columns": ["A"], "rows": [["1"], ["2"], ["3"], ["4"], ["5"]]})", "table row count is outside this element's limits."},
  };
  for (const auto& [update, message] : refusals) {
    Json copy = table;
    EXPECT_EQ(refusal([&] { update_table_element(copy, J(update)); }), message) << update;
  }

  // With no max_rows, or with 0, there is no row limit, so all 150 rows are stored.
  Json rows = Json::array();
  for (int i = 0; i < 150; ++i) rows.push_back(Json::array({i}));
  for (const char* limits : {R"({})", R"({"max_rows": 0})"}) {
    Json unbounded = J(limits);
    EXPECT_EQ(refusal([&] { update_table_element(unbounded, {{"columns", {"A"}}, {"rows", rows}}); }), "") << limits;
    EXPECT_EQ(unbounded["rows"].size(), 150u);
  }
  // The string "3" works as a limit here: four columns are refused by it, and one column by the
  // minimum of 2.
  Json narrow = J(R"({"min_columns": 2, "max_columns": "3"})");
  EXPECT_EQ(refusal([&] { update_table_element(narrow, J(R"({"columns": ["A"], "rows": []})")); }),
            "table column count is outside this element's limits.");
  EXPECT_EQ(refusal([&] { update_table_element(narrow, J(R"({"columns": ["A", "B", "C", "D"], "rows": []})")); }),
            "table column count is outside this element's limits.");
}

// Runs win over a text key beside them, but empty runs fall through to the next usable key, here
// content. A list is joined without separators and null adds nothing, so "a", 1 and null give
// "a1". An object without a known key gives an empty text.
TEST(TableUpdates, ValueText) {
  EXPECT_EQ(table_value_text(J(R"({"runs": [{"text": "a"}, {"type": "latex", "latex": "b"}], "text": "no"})")),
            "a<latex>b</latex>");
  EXPECT_EQ(table_value_text(J(R"({"runs": [], "content": "c"})")), "c");
  EXPECT_EQ(table_value_text(J(R"({"label": 2.5})")), "2.5");
  EXPECT_EQ(table_value_text(J(R"(["a", 1, null])")), "a1");
  EXPECT_EQ(table_value_text(J(R"({"other": 1})")), "");
}

TEST(VisualUpdates, VectorsAndInfographics) {
  Json vector = J(R"({"type": "vector", "points": [{"x": 0, "y": 0}, {"x": 1, "y": 1}], "fill": {"color": "#000"}})");
  // The fill in the update is ignored and the stored colour stays; colours go through
  // apply_element_style_patch instead.
  update_vector_element(vector, J(R"({"shape": "ellipse", "closed": true, "fill": {"color": "#fff"}})"));
  EXPECT_EQ(vector["shape"], "ellipse");
  EXPECT_EQ(vector["closed"], true);
  EXPECT_EQ(vector["fill"]["color"], "#000");
  EXPECT_EQ(refusal([&] { update_vector_element(vector, J(R"({"points": [{"x": 0, "y": 0}]})")); }),
            "Vector elements require at least two numeric points.");

  Json gauge = J(R"({"type": "infographic", "colors": ["#111"],
                     "data": {"type": "gauge", "min_value": 0, "max_value": 100, "value": 10, "label": "kept"}})");
  // Data is merged, so the label survives and maxValue lands on max_value, while the colour list
  // is replaced whole.
  update_infographic_element(gauge, J(R"({"data": {"maxValue": 50, "value": 40}, "colors": ["#222", "#333"]})"));
  EXPECT_EQ(gauge["data"], J(R"({"type": "gauge", "min_value": 0, "max_value": 50, "value": 40, "label": "kept"})"));
  EXPECT_EQ(gauge["colors"], J(R"(["#222", "#333"])"));
  // The range is checked after merging: the patch names no maximum, but 60 is above the stored 50.
  EXPECT_EQ(refusal([&] { update_infographic_element(gauge, J(R"({"data": {"minValue": 60}})")); }),
            "max_value must be greater than min_value.");

  // Renaming reaches into list items as well, and unknown keys pass through unchanged.
  EXPECT_EQ(map_infographic_data_keys(J(R"({"items": [{"parentId": "a", "textColor": "#fff", "keep": 1}],
                                           "centerLabel": "c"})")),
            J(R"({"items": [{"parent_id": "a", "text_color": "#fff", "keep": 1}], "center_label": "c"})"));
}

// When two aliases name one field, the winner is set by field and not by position: name beats
// fontFamily, though it comes later, and fontSize beats size, though it comes earlier. A weight is
// no known font key and is dropped.
TEST(StylePatch, FontPatchKeys) {
  EXPECT_EQ(normalize_font_patch(J(R"({"fontFamily": "A", "name": "B", "fontSize": 20, "size": 10,
                                      "text_color": "#111", "lineHeight": 1.2, "weight": 700})")),
            J(R"({"family": "B", "size": 20, "color": "#111", "line_height": 1.2})"));
  Json target = J(R"({"font": {"size": 12, "bold": true}})");
  merge_font_patch(target, J(R"({"size": 20})"));
  EXPECT_EQ(target["font"], J(R"({"size": 20, "bold": true})"));
  // A font that is no object cannot be merged into, so the patch replaces it.
  Json no_font = J(R"({"font": "x"})");
  merge_font_patch(no_font, J(R"({"size": 20})"));
  EXPECT_EQ(no_font["font"], J(R"({"size": 20})"));
}

// A vector is filled when it encloses an area and stroked when it is a line: two points without a
// shape or closed false give a stroke, an ellipse or three points a fill. An infographic takes the
// colour in its second slot, so a missing list first gets a grey at index 0, and a longer list
// keeps its other colours. Existing keys such as width or opacity survive the merge.
TEST(StylePatch, ColourGoesWhereTheTypeShowsIt) {
  const Json red = J(R"({"color": "#FF0000"})");
  struct Case {
    const char* element;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"type": "vector", "points": [{"x": 0, "y": 0}, {"x": 1, "y": 1}], "stroke": {"width": 2}})", "stroke",
       R"({"width": 2, "color": "#FF0000"})"},
      {R"({"type": "vector", "shape": "ellipse", "points": [{"x": 0, "y": 0}, {"x": 1, "y": 1}]})", "fill",
       R"({"color": "#FF0000"})"},
      {R"({"type": "vector", "closed": false, "points": [{}, {}, {}]})", "stroke", R"({"color": "#FF0000"})"},
      {R"({"type": "vector", "points": [{}, {}, {}]})", "fill", R"({"color": "#FF0000"})"},
      {R"({"type": "infographic"})", "colors", R"(["#E5E7EB", "#FF0000"])"},
      {R"({"type": "infographic", "colors": ["#1", "#2", "#3", "#4"]})", "colors", R"(["#1", "#FF0000", "#3", "#4"])"},
      {R"({"type": "container", "fill": {"opacity": 0.5}})", "fill", R"({"opacity": 0.5, "color": "#FF0000"})"},
      {R"({"type": "math", "font": {"size": 3}})", "font", R"({"size": 3, "color": "#FF0000"})"},
  };
  for (const auto& c : cases) {
    Json element = J(c.element);
    apply_element_style_patch(element, red);
    EXPECT_EQ(element[c.key], J(c.expected)) << c.element;
  }
  // A patch that brings its own fill keeps it on layout boxes; images only carry the merged key.
  Json flex = J(R"({"type": "flex", "fill": {"color": "#00F"}})");
  apply_element_style_patch(flex, J(R"({"color": "#FF0000", "fill": {"color": "#00F"}})"));
  EXPECT_EQ(flex["fill"], J(R"({"color": "#00F"})"));
  Json image = J(R"({"type": "image", "color": "#FF0000"})");
  apply_element_style_patch(image, red);
  EXPECT_EQ(image, J(R"({"type": "image", "color": "#FF0000"})"));
  Json blank = J(R"({"type": "vector", "points": []})");
  // A colour of blanks counts as none, so no stroke is created.
  apply_element_style_patch(blank, J(R"({"color": "  "})"));
  EXPECT_FALSE(blank.contains("stroke"));
}

// Text that has no run yet becomes a run with the element's merged font, family included, while
// existing runs receive just the patched keys. That is why the first item gains Inter and the
// others do not. A null in the patch leaves the stored value alone, so bold stays true on the
// second item.
TEST(StylePatch, FontSpreadsOverRunsItemsAndCells) {
  Json list = J(R"({"type": "text-list", "font": {"family": "Inter"},
                    "items": ["plain", [{"text": "r", "font": {"bold": true}}, "odd"], {"runs": [{"text": "o"}]}]})");
  apply_element_style_patch(list, J(R"({"font": {"fontSize": 28, "bold": null}})"));
  EXPECT_EQ(list["font"], J(R"({"family": "Inter", "size": 28})"));
  EXPECT_EQ(list["items"][0], J(R"([{"text": "plain", "font": {"family": "Inter", "size": 28}}])"));
  EXPECT_EQ(list["items"][1], J(R"([{"text": "r", "font": {"bold": true, "size": 28}}, "odd"])"));
  EXPECT_EQ(list["items"][2], J(R"({"runs": [{"text": "o", "font": {"size": 28}}], "font": {"size": 28}})"));

  Json text = J(R"({"type": "text", "text": "Hi", "font": {"size": 12}})");
  // The text has no runs, so one is made from its text key. The next patch then adds italic to
  // that run and keeps the colour set here.
  apply_element_style_patch(text, J(R"({"color": "#123456"})"));
  EXPECT_EQ(text["runs"], J(R"([{"text": "Hi", "font": {"size": 12, "color": "#123456"}}])"));
  apply_element_style_patch(text, J(R"({"font": {"italic": true}})"));
  EXPECT_EQ(text["runs"][0]["font"], J(R"({"size": 12, "color": "#123456", "italic": true})"));

  Json table = J(R"({"type": "table", "columns": [{"runs": [{"text": "h"}]}, "x"], "rows": [[{"runs": []}], "bad"]})");
  // Cells get the font on themselves and on their runs, so a cell with empty runs still carries
  // it. Unlike a list item, a cell that is a plain string is left as it is.
  apply_element_style_patch(table, J(R"({"font": {"font_color": "#0F0"}})"));
  EXPECT_EQ(table["font"], J(R"({"color": "#0F0"})"));
  EXPECT_EQ(table["columns"][0], J(R"({"runs": [{"text": "h", "font": {"color": "#0F0"}}], "font": {"color": "#0F0"}})"));
  EXPECT_EQ(table["columns"][1], "x");
  EXPECT_EQ(table["rows"][0][0], J(R"({"runs": [], "font": {"color": "#0F0"}})"));

  // Without a colour and with an empty font patch nothing changes.
  Json untouched = J(R"({"type": "text", "runs": []})");
  // A weight is dropped during normalisation, which leaves the font patch empty, and opacity alone
  // changes nothing.
  apply_element_style_patch(untouched, J(R"({"font": {"weight": 700}, "opacity": 0.5})"));
  EXPECT_EQ(untouched, J(R"({"type": "text", "runs": []})"));
}

// Missing keys are filled in one by one: an element with its own family keeps it and gains just
// the colour. The size 44 is not copied, because it belongs to the title's role.
TEST(SiblingStyle, AddedTextTakesTheSlidesFamilyAndColourNotItsSize) {
  const Json slide = J(R"([
      {"id": "bg", "elements": [{"type": "container"}]},
      {"id": "title", "elements": [{"type": "text", "runs": [{"text": "T", "font": {"family": "Inter", "color": "#F8FAFC",
                                                                                   "size": 44}}]}]},
      {"id": "note", "elements": [{"type": "text", "font": {"size": 12}}]}])");
  const struct {
    const char* name;
    const char* added;
    const char* font;  // "null": no font
  } cases[] = {
      {"text without a font", R"({"type": "text", "text": "x"})", R"({"family": "Inter", "color": "#F8FAFC"})"},
      {"its own size and family stay", R"({"type": "text", "font": {"size": 18, "family": "Lora"}})",
       R"({"size": 18, "family": "Lora", "color": "#F8FAFC"})"},
      {"a list", R"({"type": "text-list", "items": ["a"]})", R"({"family": "Inter", "color": "#F8FAFC"})"},
      {"a table", R"({"type": "table", "columns": ["A"], "rows": [["1"]]})", R"({"family": "Inter", "color": "#F8FAFC"})"},
      {"a chart is coloured by the theme elsewhere", R"({"type": "chart"})", "null"},
  };
  for (const auto& c : cases) {
    Json added = J(c.added);
    adopt_slide_text_font(added, slide);
    // An absent font reads as null here, which is what the chart case expects.
    EXPECT_EQ(added.value("font", Json()), J(c.font)) << c.name;
  }
  Json alone = J(R"({"type": "text", "text": "x"})");
  // The slide's one text has a size but neither family nor colour, so no font is added, not even
  // an empty object.
  adopt_slide_text_font(alone, J(R"([{"id": "a", "elements": [{"type": "text", "font": {"size": 12}}]}])"));
  EXPECT_FALSE(alone.contains("font"));
}

// Past the end, the last two rows alternate so that odd and even stay in step: with three rows,
// index 3 repeats row 1 and index 4 repeats row 2. A single row repeats itself, and an empty list
// gives a null pointer that must be checked before use.
TEST(SiblingStyle, RowsBeyondTheDrawnOnesKeepTheBanding) {
  const Json rows = J(R"([["a"], ["b"], ["c"]])");
  EXPECT_EQ(*sibling_row(&rows, 1), J(R"(["b"])"));
  EXPECT_EQ(*sibling_row(&rows, 3), J(R"(["b"])"));
  EXPECT_EQ(*sibling_row(&rows, 4), J(R"(["c"])"));
  const Json one = J(R"([["a"]])");
  EXPECT_EQ(*sibling_row(&one, 5), J(R"(["a"])"));
  const Json none = Json::array();
  EXPECT_EQ(sibling_row(&none, 0), nullptr);
  // Entries have no banding to keep, so an index past the end gives the last one.
  EXPECT_EQ(*sibling_entry(&rows, 9), J(R"(["c"])"));
}

}  // namespace
}  // namespace qv::chat
