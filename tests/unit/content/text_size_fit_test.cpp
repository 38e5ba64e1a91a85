// A text over its element's limit set a step or two down the type scale by the fill, whole
// words kept; a metric word longer than its limit set at the size its line holds it at; the
// annotations generation works to; and a refill that starts again from the template's size.
#include "slides/text_size_fit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_test_support.hpp"
#include "slides/content_field_schema.hpp"
#include "slides/template_value_writers.hpp"

namespace qv::slides {
namespace {

using testing::J;

// The General template's metric value (one line of 52 px bold in 212 x 90, six characters)
// and its title (up to three lines of 56 px in 1088 x 200, 64 characters).
const char* kMetric = R"({"type":"text","name":"metric_value","size":{"width":212,"height":90},
    "font":{"size":52,"family":"Inter","line_height":1.25,"bold":true},"runs":[{"text":"98%"}],"max_length":6})";
const char* kTitle = R"({"type":"text","name":"title","size":{"width":1088,"height":200},
    "font":{"size":56,"family":"Inter","line_height":1.12},"runs":[{"text":"t","font":{"size":56}}],"max_length":64})";

double size_of(const Json& el) { return el["font"]["size"].get<double>(); }

TEST(TextSizeFit, ATextOverItsLimitGoesDownTheScaleAndKeepsItsWords) {
  struct Case {
    const char* element;
    std::string text;
    double size;  // of the element and of its runs
  };
  const Case cases[] = {
      {kTitle, "Why small teams ship big ideas faster than anyone expects them", 56},
      {kTitle, "Why small teams ship big ideas faster than anyone expects them to do", 49.78},  // a step
      {kTitle, "Why small teams ship big ideas faster than anyone expects them to, and how they keep doing it", 44.25},
      {kMetric, "4,800", 52},
      {kMetric, "4,800 k", 41.09},  // seven characters: two steps down hold them on the line
      {kMetric, "Strategy", 39},    // one word no step holds: set where its line holds it, never cut
      {kMetric, "Pneumonoultramicroscopic", 14},  // the smallest size, still whole
  };
  for (const auto& c : cases) {
    const Json written = apply_template_content_value(J(c.element), Json(c.text));
    EXPECT_NEAR(size_of(written), c.size, 0.01) << c.text;
    for (const auto& run : written["runs"]) {
      if (run.contains("font") && run["font"].contains("size")) {
        EXPECT_NEAR(run["font"]["size"].get<double>(), c.size, 0.01) << c.text;
      }
    }
    std::string shown;
    for (const auto& run : written["runs"]) shown += run["text"].get<std::string>();
    EXPECT_EQ(shown, c.text) << "every word is kept";
  }
}

TEST(TextSizeFit, ARefillStartsFromTheTemplateSize) {
  const Json small = apply_template_content_value(J(kMetric), Json("Strategy"));
  ASSERT_TRUE(small.contains(std::string(FITTED_TYPE_SCALE_KEY)));
  const Json back = apply_template_content_value(small, Json("98%"));
  EXPECT_NEAR(size_of(back), 52, 0.01);
  EXPECT_FALSE(back.contains(std::string(FITTED_TYPE_SCALE_KEY)));
  EXPECT_NEAR(size_of(apply_template_content_value(small, Json("4,800 k"))), 41.09, 0.01);
  // A line height in pixels goes down with the type, and back.
  Json px = J(kTitle);
  px["font"]["line_height"] = 62;
  const Json fitted = apply_template_content_value(px, Json("Why small teams ship big ideas faster than anyone expects them to, and how"));
  EXPECT_LT(fitted["font"]["line_height"].get<double>(), 62);
  EXPECT_NEAR(apply_template_content_value(fitted, Json("Short"))["font"]["line_height"].get<double>(), 62, 0.01);
}

TEST(TextSizeFit, TheSchemaSaysWhatFittingHoldsBeyondTheLimit) {
  const Json metric = content_field_schema("metric_value", "p", J(kMetric));
  EXPECT_EQ(metric["maxLength"], 6);
  EXPECT_EQ(metric[std::string(FIT_MAX_LENGTH_KEY)], 7);   // two steps down, one line
  EXPECT_EQ(metric[std::string(FIT_MAX_WORD_KEY)], 22);    // one word at 14 px
  const Json title = content_field_schema("title", "p", J(kTitle));
  EXPECT_EQ(title[std::string(FIT_MAX_LENGTH_KEY)], 108);  // four lines of the smaller type
  // A text with no room to go down (already at the smallest size) has no annotations.
  Json tiny = J(kMetric);
  tiny["font"]["size"] = 14;
  EXPECT_FALSE(content_field_schema("v", "p", tiny).contains(std::string(FIT_MAX_LENGTH_KEY)));
}

// The General template's bullet list: six items of up to 130 characters, 22 px in 1088 x 500.
const char* kPoints = R"({"type":"text-list","name":"points","size":{"width":1088,"height":500},
    "font":{"size":22,"family":"Inter","line_height":1.35},"marker":"bullet","gap":16,"marker_gap":16,
    "max_items":6,"min_items":2,"max_item_length":130,"min_item_length":8,
    "items":[[{"text":"t","font":{"size":22}}]]})";

// A table of four columns and five rows at most in 960 x 400, a 22 px bold header over 20 px
// cells: 25 characters a header cell, 30 a body cell, 18 in one line of a body cell.
Json results_table() {
  Json t = J(R"({"type":"table","name":"results","size":{"width":960,"height":400},
      "max_columns":4,"min_columns":2,"max_rows":5,"min_rows":1,"columns":[],"rows":[[]]})");
  for (int i = 0; i < 4; ++i) {
    t["columns"].push_back(J(R"({"font":{"size":22,"bold":true,"line_height":1.25},"runs":[{"text":"Head",
        "font":{"size":22,"bold":true,"line_height":1.25}}]})"));
    t["rows"][0].push_back(J(R"({"font":{"size":20,"line_height":1.25},"runs":[{"text":"a","font":{"size":20}}]})"));
  }
  return t;
}

Json table_value(const std::string& body_cell) {
  return Json{{"columns", {"Plan", "Price", "Seats", "Support"}}, {"rows", {{body_cell, "9", "3", "Mail"}, {"b", "c", "d", "e"}}}};
}

// Every font size of a written list or table, runs included.
std::vector<double> sizes_in(const Json& node) {
  std::vector<double> out;
  if (node.is_object()) {
    if (auto f = node.find("font"); f != node.end() && f->contains("size")) out.push_back((*f)["size"].get<double>());
    for (const auto& [key, child] : node.items())
      if (key != "font")
        for (double v : sizes_in(child)) out.push_back(v);
  } else if (node.is_array()) {
    for (const auto& child : node)
      for (double v : sizes_in(child)) out.push_back(v);
  }
  return out;
}

// A list's items share one size, the one its longest item takes; a table's cells go down
// together, so its header stays larger than its body; every word is kept either way.
TEST(TextSizeFit, ListItemsAndTableCellsOverTheirLimitsGoDownTheScaleTogether) {
  struct ListCase {
    size_t longest;  // characters of the longest of three items
    double size;
  };
  const ListCase lists[] = {{120, 22}, {140, 19.56}, {150, 17.38}, {400, 17.38}};
  for (const auto& c : lists) {
    std::string item;
    while (item.size() < c.longest) item += item.empty() ? "Bees" : " bees";
    item.resize(c.longest);
    const Json written = apply_template_content_value(J(kPoints), Json::array({"Short point", item, "Another point"}));
    for (double size : sizes_in(written)) EXPECT_NEAR(size, c.size, 0.01) << c.longest;
    ASSERT_EQ(written["items"].size(), 3u);
    EXPECT_EQ(written["items"][1][0]["text"], item) << "the item is kept whole";
  }

  struct TableCase {
    std::string cell;
    double scale;  // of every font of the table
  };
  const TableCase tables[] = {
      {"Thirty characters in its cell", 1},
      {"Thirty-three characters in a cell", 0.8889},       // a step down holds 34
      {"Thirty-eight characters in a body cell", 0.7901},  // two steps down hold 39
      {"Pollinationmanagers", 0.8889},  // one word longer than a line (19 of 18): a step holds 20
      {std::string(60, 'x'), 0.7901},     // beyond what fitting holds: the smallest size
  };
  for (const auto& c : tables) {
    const Json written = apply_template_content_value(results_table(), table_value(c.cell));
    EXPECT_NEAR(written["columns"][0]["font"]["size"].get<double>(), 22 * c.scale, 0.01) << c.cell;
    EXPECT_NEAR(written["columns"][0]["runs"][0]["font"]["size"].get<double>(), 22 * c.scale, 0.01) << c.cell;
    EXPECT_NEAR(written["rows"][1][3]["font"]["size"].get<double>(), 20 * c.scale, 0.01) << c.cell;
    EXPECT_EQ(written["rows"][0][0]["runs"][0]["text"], c.cell);
    // A refill with texts that fit starts again from the template's size.
    const Json back = apply_template_content_value(written, table_value("Short"));
    EXPECT_NEAR(back["rows"][1][3]["font"]["size"].get<double>(), 20, 0.01) << c.cell;
    EXPECT_FALSE(back.contains(std::string(FITTED_TYPE_SCALE_KEY)));
  }
}

TEST(TextSizeFit, TheSchemaSaysWhatFittingHoldsForItemsAndCells) {
  const Json list = content_field_schema("points", "p", J(kPoints));
  EXPECT_EQ(list["items"]["maxLength"], 130);
  EXPECT_EQ(list["items"][std::string(FIT_MAX_LENGTH_KEY)], 246);  // three lines of 82 two steps down
  const Json table = content_field_schema("results", "p", results_table());
  const Json& body = table["properties"]["rows"]["items"]["items"];
  EXPECT_EQ(body["maxLength"], 30);
  EXPECT_EQ(body[std::string(FIT_MAX_LENGTH_KEY)], 39);
  EXPECT_EQ(table["properties"]["columns"]["items"][std::string(FIT_MAX_LENGTH_KEY)], 34);
  // Cells at 14 px or less cannot go down: no annotations.
  Json small = results_table();
  for (auto& cell : small["columns"]) cell["font"]["size"] = 14, cell["runs"][0]["font"]["size"] = 14;
  for (auto& cell : small["rows"][0]) cell["font"]["size"] = 12, cell["runs"][0]["font"]["size"] = 12;
  const Json fixed = content_field_schema("results", "p", small);
  EXPECT_FALSE(fixed["properties"]["rows"]["items"]["items"].contains(std::string(FIT_MAX_LENGTH_KEY)));
  EXPECT_FALSE(fixed["properties"]["columns"]["items"].contains(std::string(FIT_MAX_LENGTH_KEY)));
}

}  // namespace
}  // namespace qv::slides
