/*
 * Checks how a chart element given as loose JSON becomes a complete one: numbers, colours and
 * series are read leniently, gaps are filled from the chart itself, a theme or fixed defaults, and
 * shapes that do not fit together are refused. The first tests call the small readers on their
 * own. Later ones send whole elements through a helper that normalises a copy, then compare the
 * result key by key. The same rules are then applied to a tree of components and to an update laid
 * over an element already normalised. The tests share no state; a theme is passed in with each
 * call.
 */
#include "chat/elements/chart_normalize.hpp"

#include <gtest/gtest.h>

#include "chat/elements/chart_values.hpp"
#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;
using testing::refusal;

// Takes the element by value because normalize_chart_element changes its argument in place; the
// caller's JSON stays as it was. A null theme leaves only the chart's own values and the fixed
// defaults.
Json normalized(Json element, const Json& theme = nullptr) {
  normalize_chart_element(element, theme);
  return element;
}

// The last digit of each colour is its place in the palette, so a result shows which entry was
// taken: graph_4 is #000004. The loop must stay below 10, as a second digit would make the colour
// seven digits long.
Json graph_theme() {
  Json colors = Json::object();
  for (int i = 0; i < 10; ++i) colors["graph_" + std::to_string(i)] = "#00000" + std::to_string(i);
  return {{"data", {{"colors", colors}}}};
}

TEST(ChartValues, Numbers) {
  // The first number in a text counts, whatever surrounds it, and commas between thousands are
  // dropped: "$1,200" gives 1200. Whole results become integers, even from 2.0 or "-3.5e2". A
  // boolean is no number, and 1e999 is too large for a double, so both give nothing.
  const std::pair<Json, Json> cases[] = {
      {Json(3), Json(3)},
      {Json(2.0), Json(2)},
      {Json(2.5), Json(2.5)},
      {Json("$1,200"), Json(1200)},
      {Json("about -3.5e2 units"), Json(-350)},
      {Json(".5"), Json(0.5)},
      {Json("12.75%"), Json(12.75)},
      {Json("n/a"), Json(nullptr)},
      {Json(true), Json(nullptr)},
      {Json("1e999"), Json(nullptr)},
      {J("[1]"), Json(nullptr)},
  };
  for (const auto& [input, expected] : cases) {
    auto n = chart_number(input);
    EXPECT_EQ(n ? *n : Json(nullptr), expected) << input.dump();
    // JSON values 2 and 2.0 compare as equal, so the check above would miss a whole number left as
    // floating point; comparing the types catches it.
    if (n) {
      EXPECT_EQ(n->type(), expected.type()) << input.dump();
    }
  }
}

TEST(ChartValues, ColoursTypesAndLabels) {
  // Hex colours of three or six digits get a "#", capitals and six digits: "abc" becomes
  // "#AABBCC". Other text is only trimmed, so names, rgba() and the four digits of "#abcd" stay as
  // written. Blank text and values that are not text give no colour.
  const std::pair<Json, Json> colours[] = {
      {Json("abc"), Json("#AABBCC")},     {Json("#a1b2c3"), Json("#A1B2C3")},
      {Json(" rgba(0, 0, 0, 0.5) "), Json("rgba(0, 0, 0, 0.5)")}, {Json(" teal "), Json("teal")},
      {Json("  "), Json(nullptr)},        {Json(5), Json(nullptr)},
      {Json("#abcd"), Json("#abcd")},
  };
  for (const auto& [input, expected] : colours) {
    auto c = normalize_chart_color(input);
    EXPECT_EQ(c ? Json(*c) : Json(nullptr), expected) << input.dump();
  }
  // The reader takes a pointer so that nullptr can stand for a missing key, which gives "bar". A
  // histogram is drawn as a bar chart, but a type such as "bubble" passes through unchanged.
  const Json pie = " Pie ", histogram = "histogram", bubble = "bubble";
  EXPECT_EQ(normalize_chart_type(&pie), "pie");
  EXPECT_EQ(normalize_chart_type(&histogram), "bar");
  EXPECT_EQ(normalize_chart_type(nullptr), "bar");
  EXPECT_EQ(normalize_chart_type(&bubble), "bubble");

  // A plain true picks the position "top". Text must name an accepted position; "center" is not
  // one and switches the labels off, as false does.
  const std::pair<Json, Json> labels[] = {{Json(true), Json("top")},
                                          {Json(false), Json(nullptr)},
                                          {Json(" Outside "), Json("outside")},
                                          {Json("center"), Json(nullptr)},
                                          {Json(nullptr), Json(nullptr)}};
  for (const auto& [input, expected] : labels) EXPECT_EQ(normalize_chart_data_labels(&input), expected) << input.dump();
  EXPECT_EQ(normalize_chart_data_labels(nullptr), Json(nullptr));
}

TEST(ChartSeriesReading, NamesValuesAndLimits) {
  const Json series = J(R"([
    {"name": " Revenue ", "values": ["$1,200", "n/a", 3]},
    {"data": [1, 2]},
    [4, 5],
    "junk",
    {"name": "Empty", "values": ["x"]},
    {"values": 7}
  ])");
  // A series may be an object with "values" or "data", or a bare list. Entries without one
  // readable number are dropped, here the last three. Within a series "n/a" is left out and not
  // replaced by 0, so the three given values become two.
  const auto out = normalize_chart_series(&series, "Sales");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, "Revenue");
  EXPECT_EQ(Json(out[0].values), J("[1200, 3]"));
  // The title passed in names only the first series, and only if that has no name of its own;
  // later ones are numbered by position.
  EXPECT_EQ(out[1].name, "Series 2");
  EXPECT_EQ(out[2].name, "Series 3");
  EXPECT_EQ(Json(out[2].values), J("[4, 5]"));

  // An empty title is no name either, so the numbered one is used.
  const Json empty_title = normalized(J(R"({"title": "", "series": [[1]]})"));
  EXPECT_EQ(empty_title["series"][0]["name"], "Series 1");
  const Json unnamed_first = J(R"([{"values": [1]}])");
  EXPECT_EQ(normalize_chart_series(&unnamed_first, "Sales")[0].name, "Sales");

  Json many = Json::array();
  for (int i = 0; i < 25; ++i) many.push_back(Json::array({i}));
  // Too many series, and below too many values, are cut to the limit without an error.
  EXPECT_EQ(normalize_chart_series(&many, "x").size(), MAX_CHART_SERIES);
  Json long_series = Json::array({Json::array()});
  for (int i = 0; i < 150; ++i) long_series[0].push_back(i);
  EXPECT_EQ(normalize_chart_series(&long_series, "x")[0].values.size(), MAX_CHART_SERIES_VALUES);
}

TEST(ChartSeriesReading, LegacyRows) {
  const Json data = J(R"([3, "4 apples", true, {"label": " A ", "value": "7", "color": "f00"},
                         {"name": "", "category": "B", "y": 2}, {"label": "none"}, null])");
  // Four of the seven entries survive: true, the row with a label but no value, and null are
  // dropped. In the last row kept, the empty "name" gives way to "category", and "y" stands in for
  // the value.
  const auto rows = normalize_legacy_chart_data(&data);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].label, "");
  EXPECT_EQ(rows[1].value, Json(4));
  EXPECT_EQ(rows[2].label, "A");
  EXPECT_EQ(rows[2].value, Json(7));
  EXPECT_EQ(rows[2].color, std::optional<std::string>("#FF0000"));
  EXPECT_EQ(rows[3].label, "B");
  EXPECT_FALSE(rows[3].color.has_value());
}

TEST(ChartNormalize, TypeSeriesAndCategories) {
  const Json out = normalized(J(R"({"type": "chart", "chart_type": " Pie ", "categories": ["Q1"],
                                    "series": [{"name": "Revenue", "values": [1, 2, 3]}]})"));
  EXPECT_EQ(out["chart_type"], "pie");
  // Too few categories are filled up by position: one name for three values gives "Q1", "Item 2",
  // "Item 3".
  EXPECT_EQ(out["categories"], J(R"(["Q1", "Item 2", "Item 3"])"));
  EXPECT_EQ(out["series"], J(R"([{"name": "Revenue", "values": [1, 2, 3]}])"));
  // A pie shows a legend even with a single series, and has neither axes nor grid lines.
  EXPECT_EQ(out["legend"], true);
  EXPECT_EQ(out["x_axis"], false);
  EXPECT_EQ(out["x_axis_grid"], false);

  const Json numbered = normalized(J(R"({"type": "chart", "categories": [2020, " ", null],
                                         "series": [[1, 2, 3]]})"));
  // A number becomes text, while blank and null entries are replaced by their position, so the
  // list keeps its length.
  EXPECT_EQ(numbered["categories"], J(R"(["2020", "Item 2", "Item 3"])"));
}

TEST(ChartNormalize, ShapeRefusals) {
  EXPECT_EQ(refusal([] {
              // Unlike too few categories, too many are refused: three names cannot be matched to
              // two values.
              normalized(J(R"({"chart_type": "bar", "categories": ["Q1", "Q2", "Q3"], "series": [[1, 2]]})"));
            }),
            "Each chart series must match the category count.");
  // The lengths must agree among the series even when no categories are given.
  EXPECT_EQ(refusal([] { normalized(J(R"({"chart_type": "bar", "series": [[1, 2], [1, 2, 3]]})")); }),
            "Each chart series must match the category count.");
  EXPECT_EQ(refusal([] { normalized(J(R"({"chart_type": "donut", "series": [[1], [2]]})")); }),
            "Pie and donut charts support exactly one series.");
}

TEST(ChartNormalize, LegacyRowsBecomeOneSeries) {
  const Json out = normalized(J(R"({"type": "chart", "title": "Sales",
                                    "data": [{"label": "A", "value": 3, "color": "f00"}, {"label": "B", "value": "4"}],
                                    "data_labels_color": "#000", "dataLabelsColor": "#000", "grid": true})"));
  EXPECT_EQ(out["series"], J(R"([{"name": "Sales", "values": [3, 4]}])"));
  EXPECT_EQ(out["categories"], J(R"(["A", "B"])"));
  // Row B has no colour of its own and repeats A's. The chart's "color" then holds the first of
  // the list, and the rows in "data" are written anew with numbers and full colours.
  EXPECT_EQ(out["colors"], J(R"(["#FF0000", "#FF0000"])"));
  EXPECT_EQ(out["color"], "#FF0000");
  EXPECT_EQ(out["data"], J(R"([{"label": "A", "value": 3, "color": "#FF0000"},
                               {"label": "B", "value": 4, "color": "#FF0000"}])"));
  for (const char* gone : {"data_labels_color", "dataLabelsColor", "grid"}) EXPECT_FALSE(out.contains(gone)) << gone;
}

TEST(ChartNormalize, EmptyChartGetsDefaults) {
  const Json out = normalized(J(R"({"type": "chart"})"));
  // A chart without data still gets one series with the single value 0, so categories, colours and
  // rows each have an entry to match.
  EXPECT_EQ(out["series"], J(R"([{"name": "Series 1", "values": [0]}])"));
  EXPECT_EQ(out["categories"], J(R"(["Item 1"])"));
  EXPECT_EQ(out["colors"], J(R"(["#7F22FE"])"));
  EXPECT_EQ(out["axis_color"], "#475467");
  EXPECT_EQ(out["grid_color"], "#D0D5DD");
  EXPECT_EQ(out["legend"], false);
  EXPECT_EQ(out["x_axis"], true);
  EXPECT_EQ(out["y_axis_grid"], true);
  EXPECT_EQ(out["data_labels"], nullptr);
  EXPECT_EQ(out["chart_type"], "bar");
}

TEST(ChartNormalize, ColourCountsFollowTheChartNotThePalette) {
  const Json theme = graph_theme();
  // A single series takes one colour per value: five values use five of the theme's ten.
  const Json five = normalized(J(R"({"categories": ["a", "b", "c", "d", "e"], "series": [[1, 2, 3, 4, 5]]})"), theme);
  EXPECT_EQ(five["colors"], J(R"(["#000000", "#000001", "#000002", "#000003", "#000004"])"));
  EXPECT_EQ(five["data"][4]["color"], "#000004");

  // With several series the count is one colour per series: three, although each has two values.
  const Json three = normalized(J(R"({"series": [[1, 2], [3, 4], [5, 6]]})"), theme);
  EXPECT_EQ(three["colors"].size(), 3u);
  EXPECT_EQ(three["legend"], true);
  // Several series: every display row takes the first colour.
  EXPECT_EQ(three["data"][1]["color"], "#000000");

  Json pie = J(R"({"chart_type": "pie", "series": [[]]})");
  for (int i = 0; i < 14; ++i) pie["series"][0].push_back(i + 1);
  // Each list has its own limit. For 14 values there are 12 colours and 8 display rows, but the
  // categories keep all 14, since they must match the series.
  const Json big = normalized(pie, theme);
  EXPECT_EQ(big["colors"].size(), 12u);
  EXPECT_EQ(big["data"].size(), 8u);
  EXPECT_EQ(big["categories"].size(), 14u);

  // Explicit colours are all kept even beyond the count the chart needs, and reused cyclically.
  const Json own = normalized(J(R"({"colors": ["#111111", "bad colour?", 7, "#222"], "series": [[1, 2, 3]]})"));
  // Any text that is not blank counts as a colour, even "bad colour?"; the number 7 is dropped.
  // Three are left for the three values, so none is repeated.
  EXPECT_EQ(own["colors"], J(R"(["#111111", "bad colour?", "#222222"])"));
  const Json cyclic = normalized(J(R"({"colors": ["#111111", "#222222"], "series": [[1, 2, 3]]})"));
  EXPECT_EQ(cyclic["colors"], J(R"(["#111111", "#222222", "#111111"])"));
}

TEST(ChartNormalize, ColourFallbacks) {
  const Json plain_theme = J(R"({"colors": {"primary": "123456", "stroke": "#abc", "background_text": "nope?"}})");
  const Json themed = normalized(J(R"({"series": [[1, 2]]})"), plain_theme);
  // A theme without graph colours supplies "primary" and then "stroke" for the series. The stroke
  // also colours the grid and "background_text" the axes. This theme has "colors" at its top, not
  // under "data" as in graph_theme(); both forms are read.
  EXPECT_EQ(themed["colors"], J(R"(["#123456", "#AABBCC"])"));
  EXPECT_EQ(themed["axis_color"], "nope?");
  EXPECT_EQ(themed["grid_color"], "#AABBCC");

  const Json own_color = normalized(J(R"({"color": "0f0", "series": [[1, 2]]})"));
  // The chart's own single colour is repeated for each value and comes before the default.
  EXPECT_EQ(own_color["colors"], J(R"(["#00FF00", "#00FF00"])"));

  const Json kept = normalized(J(R"({"axis_color": "fff", "grid_color": " ", "title_color": "000",
                                     "legend_color": 5, "titleColor": "#123"})"),
                               J(R"({"colors": {"card": "#EEEEEE"}})"));
  EXPECT_EQ(kept["axis_color"], "#FFFFFF");
  // A blank colour counts as missing, so the grid takes the theme's "card".
  EXPECT_EQ(kept["grid_color"], "#EEEEEE");
  // With both spellings present "title_color" wins, and "titleColor" is not read.
  EXPECT_EQ(kept["title_color"], "#000000");
  // A value that is not text is left as it stands, neither replaced nor removed.
  EXPECT_EQ(kept["legend_color"], 5);

  const Json camel = normalized(J(R"({"titleColor": "#123", "legendColor": "abcdef"})"));
  EXPECT_EQ(camel["title_color"], "#112233");
  EXPECT_EQ(camel["legend_color"], "#ABCDEF");
  // The camel case key is read when the other spelling is missing, and it stays in the element;
  // "dataLabelsColor" in contrast is removed.
  EXPECT_TRUE(camel.contains("titleColor"));
}

TEST(ChartNormalize, SwitchesKeepStoredValues) {
  const Json bar = normalized(J(R"({"chart_type": "bar", "x_axis": false, "legend": null, "data_labels": true})"));
  EXPECT_EQ(bar["x_axis"], false);
  EXPECT_EQ(bar["y_axis"], true);
  // A key that is present keeps its value even when that is null; a default is filled in only for
  // a missing key, such as "y_axis" above.
  EXPECT_EQ(bar["legend"], nullptr);
  EXPECT_EQ(bar["data_labels"], "top");

  const Json radar = normalized(J(R"({"chart_type": "radar"})"));
  // A radar chart has its axes off but its grid on, so the grid does not follow the axes.
  EXPECT_EQ(radar["x_axis"], false);
  EXPECT_EQ(radar["y_axis"], false);
  EXPECT_EQ(radar["x_axis_grid"], true);
  EXPECT_EQ(radar["y_axis_grid"], true);
}

TEST(ChartNormalize, TreeAndUpdates) {
  Json tree = J(R"({"components": [{"elements": [{"type": "chart", "series": [[1]]},
                                                {"type": "flex", "children": [{"type": "chart"}]},
                                                {"type": "text", "series": "untouched"}]}]})");
  // The walk goes down through components, elements and nested children and changes the tree in
  // place. Only nodes of type "chart" are touched: the text element keeps a "series" that no chart
  // could hold.
  normalize_chart_tree(tree, nullptr);
  EXPECT_EQ(tree["components"][0]["elements"][0]["chart_type"], "bar");
  EXPECT_EQ(tree["components"][0]["elements"][1]["children"][0]["series"][0]["name"], "Series 1");
  EXPECT_EQ(tree["components"][0]["elements"][2]["series"], "untouched");

  Json element = normalized(J(R"({"type": "chart", "title": "Old", "categories": ["a", "b"], "series": [[1, 2]],
                                  "x_axis": false})"));
  // Keys in the update replace stored values, here even a switch that was off. Keys it leaves out,
  // such as the series, stay as stored, and unknown keys never reach the element.
  apply_chart_content_update(element, J(R"({"chart_type": "line", "title": "New", "x_axis": true,
                                            "unknown": 1})"),
                             nullptr);
  EXPECT_EQ(element["chart_type"], "line");
  EXPECT_EQ(element["title"], "New");
  EXPECT_EQ(element["x_axis"], true);
  EXPECT_FALSE(element.contains("unknown"));
  EXPECT_EQ(element["series"][0]["values"], J("[1, 2]"));

  // New categories are checked against the stored series.
  EXPECT_EQ(refusal([&] { apply_chart_content_update(element, J(R"({"categories": ["a", "b", "c"]})"), nullptr); }),
            "Each chart series must match the category count.");
}

TEST(ChartNormalize, ExplicitData) {
  // One readable number is enough, also one written as text. Values like "n/a", or "data" that is
  // not a list, do not count as data.
  EXPECT_TRUE(chart_element_has_explicit_data(J(R"({"series": [{"values": ["5"]}]})")));
  EXPECT_TRUE(chart_element_has_explicit_data(J(R"({"data": [{"value": 1}]})")));
  EXPECT_FALSE(chart_element_has_explicit_data(J(R"({"series": [{"values": ["n/a"]}], "data": "x"})")));
  EXPECT_FALSE(chart_element_has_explicit_data(J(R"({"type": "chart"})")));
}

}  // namespace
}  // namespace qv::chat
