/*
 * Compiles one flexible region at a time, without the steps around it that handle a whole slide,
 * and checks the JSON node that comes out. Items that are alike become a repeat, a flex or grid
 * whose wrapped children share field names and limits. Items that differ become a fixed flex that
 * keeps their names, and a group keeps their positions. Geometry sets order and gaps and can
 * overrule the item order and the row mode of the plan; a plan that fits no geometry ends in
 * TemplateGeometryError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layout_compiler_fixture.hpp"
#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/compiler/flow_node_compiler.hpp"
#include "template_creation/flow/flow_items.hpp"

namespace qv::template_creation {
namespace {

using namespace compiler_fixture;

// Compiles the region's root over `elements` (the same list as working elements and snapshot)
// with the bounds of all elements as node bounds.
Json compile_root(const Json& elements, const Json& flows, const std::string& root,
                  const VerticalGrowthLines& lines = {}) {
  const auto region_plan = records::parse<FlexibleRegionPlan>(region("content", root, flows));
  std::vector<long long> all;
  for (size_t i = 0; i < elements.size(); ++i) all.push_back(static_cast<long long>(i));
  // Positions come out relative to the bounds passed here. As these span the whole element list, a
  // root flow that covers the list lands at (0, 0).
  return compile_flexible_region(region_plan, elements, bounds_for_indices(elements, all), elements, lines);
}

Json three_cards() {
  Json elements = Json::array();
  for (int k = 0; k < 3; ++k) {
    const double x = 100 + 360 * k;
    const std::string prefix = "card_" + std::to_string(k + 1);
    elements.push_back(rect(x, 200, 300, 200));
    elements.push_back(text(x + 20, 220, 260, 40, prefix + "_title"));
    elements.push_back(text(x + 20, 280, 260, 80, prefix + "_body"));
  }
  return elements;
}

TEST(CompileFlowNode, RowOfEqualCardsBecomesARepeatableFlex) {
  Json cards = three_cards();
  // The fixture gives each text 10, so this one lower value has to spread to the bodies of all
  // three cards, while the titles stay at 10: a limit is shared by field, not by card.
  cards[5]["max_length"] = 5;  // the second card's body
  const Json node = compile_root(
      cards,
      Json::array({flow("cards", "row", Json::array({leaf({3, 4, 5}), leaf({0, 1, 2}), leaf({6, 7, 8})}))}), "cards");
  EXPECT_EQ(node["type"], "flex");
  EXPECT_EQ(node["name"], "cards");
  EXPECT_EQ(node["direction"], "row");
  EXPECT_EQ(node["justify_content"], "center");
  EXPECT_FALSE(node.contains("align_items"));
  EXPECT_EQ(node["min_children"], 2);
  EXPECT_EQ(node["max_children"], 3);
  EXPECT_EQ(node["gap"], 60.0);
  EXPECT_EQ(node["position"], (Json{{"x", 0.0}, {"y", 0.0}}));
  // Three cards of 300 px and two gaps of 60 px make 1020.
  EXPECT_EQ(node["size"], (Json{{"width", 1020.0}, {"height", 200.0}}));
  ASSERT_EQ(node["children"].size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const Json& wrapper = node["children"][k];
    EXPECT_EQ(wrapper["type"], "group");
    EXPECT_EQ(wrapper["name"], "card_item_" + std::to_string(k + 1));
    EXPECT_FALSE(wrapper.contains("position")) << "a flex lays out its children itself";
    EXPECT_EQ(wrapper["size"], (Json{{"width", 300.0}, {"height", 200.0}}));
    const Json& inside = wrapper["children"];
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_EQ(inside[0]["points"][0], (Json{{"x", 0.0}, {"y", 0.0}})) << "vector points follow the item corner";
    EXPECT_EQ(inside[1]["position"], (Json{{"x", 20.0}, {"y", 20.0}}));
    EXPECT_EQ(inside[1]["name"], "card_title");
    EXPECT_EQ(inside[2]["name"], "card_body");
    EXPECT_EQ(inside[2]["max_length"], 5) << "the repeat shares the tightest limit";
    EXPECT_EQ(inside[1]["max_length"], 10);
  }
}

struct Photo {
  double x, y;
};

Json photos(const std::vector<Photo>& at) {
  Json elements = Json::array();
  for (size_t i = 0; i < at.size(); ++i)
    elements.push_back(image(at[i].x, at[i].y, 200, 150, "photo_" + std::to_string(i + 1)));
  return elements;
}

// A repeat strips the numbers from names such as photo_1, so the order of the children is read
// from the picture data, which still carries the source name.
std::vector<std::string> child_sources(const Json& node) {
  std::vector<std::string> out;
  for (const auto& wrapper : node["children"]) out.push_back(wrapper["children"][0]["data"]);
  return out;
}

TEST(CompileFlowNode, RepeatedItemsInRowsAndColumnsBecomeAGridInRowMajorOrder) {
  // Planned as a row, listed out of order, the top-right photo 3 px out of line.
  const Json two_by_two = photos({{100, 100}, {340, 97}, {100, 290}, {340, 290}});
  // Sorting by y alone would put photo_2 first, since its top of 97 lies above 100. Photos that
  // are nearly level have to be joined into a row before they are sorted by x. The row gap of 40
  // runs from 250, the lowest edge of the first row, to 290.
  const Json grid = compile_root(
      two_by_two, Json::array({flow("photos", "row", Json::array({leaf({3}), leaf({2}), leaf({1}), leaf({0})}))}),
      "photos");
  EXPECT_EQ(grid["type"], "grid");
  EXPECT_EQ(grid["columns"], 2);
  EXPECT_EQ(grid["rows"], 2);
  EXPECT_EQ(grid["min_children"], 2);
  EXPECT_EQ(grid["max_children"], 4);
  EXPECT_EQ(grid["column_gap"], 40.0);
  EXPECT_EQ(grid["row_gap"], 40.0);
  EXPECT_FALSE(grid.contains("gap"));
  EXPECT_FALSE(grid.contains("direction"));
  EXPECT_EQ(child_sources(grid),
            (std::vector<std::string>{"https://example.test/photo_1.png", "https://example.test/photo_2.png",
                                      "https://example.test/photo_3.png", "https://example.test/photo_4.png"}));
  EXPECT_EQ(grid["children"][1]["name"], "photo_item_2");
  EXPECT_EQ(grid["children"][1]["children"][0]["name"], "photo");

  const Json three_and_two = photos({{100, 100}, {340, 100}, {580, 100}, {100, 290}, {340, 290}});
  const Json wide = compile_root(
      three_and_two,
      Json::array({flow("photos", "grid", Json::array({leaf({0}), leaf({1}), leaf({2}), leaf({3}), leaf({4})}))}),
      "photos");
  // Five photos in three columns leave the second row one short: rows is 5 / 3 rounded up, and
  // max_children is the real count of 5, not the 6 cells. min_children equals one full row here,
  // as it does with two columns above.
  EXPECT_EQ(wide["columns"], 3);
  EXPECT_EQ(wide["rows"], 2);
  EXPECT_EQ(wide["min_children"], 3);
  EXPECT_EQ(wide["max_children"], 5);
}

TEST(CompileFlowNode, FixedRowHandsFreeSpaceToTheWiderNonTextChild) {
  // The row refers to the column by id, so the column counts as one child whose bounds enclose
  // both of its texts. A child without a size is the one that takes up the free space of the row.
  const Json flows = Json::array({flow("feature", "row", Json::array({leaf({0}), nested("copy")})),
                                  flow("copy", "column", Json::array({leaf({1}), leaf({2})}))});
  // Picture narrower than the text column: the column gives up its size.
  const Json narrow_picture = Json::array(
      {image(100, 200, 300, 200, "photo"), text(440, 200, 500, 40, "title"), text(440, 250, 500, 100, "body")});
  const Json row = compile_root(narrow_picture, flows, "feature");
  EXPECT_EQ(row["type"], "flex");
  EXPECT_EQ(row["direction"], "row");
  EXPECT_EQ(row["align_items"], "flex-start");
  EXPECT_FALSE(row.contains("justify_content"));
  EXPECT_EQ(row["min_children"], 2);
  EXPECT_EQ(row["max_children"], 2);
  EXPECT_EQ(row["gap"], 40.0);
  const Json& picture = row["children"][0];
  EXPECT_EQ(picture["size"], (Json{{"width", 300}, {"height", 200}}));
  EXPECT_FALSE(picture.contains("position"));
  const Json& column = row["children"][1];
  EXPECT_EQ(column["direction"], "column");
  EXPECT_EQ(column["name"], "copy");
  EXPECT_FALSE(column.contains("position"));
  EXPECT_FALSE(column.contains("size"));
  EXPECT_EQ(column["gap"], 10.0);
  EXPECT_EQ(column["children"][0]["name"], "title") << "fixed flows keep their own names";
  EXPECT_EQ(column["children"][1]["size"], (Json{{"width", 500}, {"height", 100}}));

  // Picture wider than the column: the picture gives up its size, the column keeps its own.
  const Json wide_picture = Json::array(
      {image(100, 200, 600, 200, "photo"), text(740, 200, 300, 40, "title"), text(740, 250, 300, 100, "body")});
  const Json other = compile_root(wide_picture, flows, "feature");
  EXPECT_FALSE(other["children"][0].contains("size"));
  // The height of 150 runs from the title's top at 200 to the body's end at 350.
  EXPECT_EQ(other["children"][1]["size"], (Json{{"width", 300.0}, {"height", 150.0}}));

  // A text never gives up its size, even as the widest child.
  const Json text_row = Json::array({image(100, 200, 300, 200, "photo"), text(440, 200, 500, 200, "story")});
  const Json kept =
      compile_root(text_row, Json::array({flow("feature", "row", Json::array({leaf({0}), leaf({1})}))}), "feature");
  // The role does not pass to the next widest child: the picture keeps its size as well, and no
  // child of this row takes the free space.
  EXPECT_TRUE(kept["children"][0].contains("size"));
  EXPECT_TRUE(kept["children"][1].contains("size"));
}

TEST(CompileFlowNode, FixedColumnWithADividerStretchesItsChildren) {
  const Json elements =
      Json::array({text(100, 100, 500, 40, "title"), line(100, 150, 600, 150), text(100, 160, 500, 100, "body")});
  const Json column = compile_root(
      elements, Json::array({flow("stack", "column", Json::array({leaf({2}), leaf({0}), leaf({1})}))}), "stack");
  EXPECT_EQ(column["direction"], "column");
  EXPECT_EQ(column["align_items"], "stretch");
  // Edges alone would give 10 px on both sides of the line. With the line counted as 1 px high,
  // there are 10 px above it and 9 below, which average 9.5.
  EXPECT_EQ(column["gap"], 9.5);
  EXPECT_EQ(column["size"], (Json{{"width", 500.0}, {"height", 160.0}}));
  EXPECT_EQ(column["children"][0]["name"], "title") << "ordered top to bottom";
  EXPECT_EQ(column["children"][1]["points"], Json::array({{{"x", 0.0}, {"y", 0.0}}, {{"x", 500.0}, {"y", 0.0}}}));
  EXPECT_FALSE(column["children"][2].contains("position"));
}

TEST(CompileFlowNode, GroupNodePlacesItsItemsRelativeToItsCorner) {
  const Json elements = Json::array(
      {text(100, 100, 400, 40, "title"), image(100, 160, 200, 150, "photo"), text(320, 160, 180, 40, "caption")});
  // A leaf with one element is placed directly, while a leaf with two gets a wrapper group with a
  // corner of its own. That wrapper spans x 100 to 500 and y 160 to 310, so the caption at x 320
  // is stored as 220, counted from the wrapper.
  const Json group =
      compile_root(elements, Json::array({flow("hero", "group", Json::array({leaf({0}), leaf({1, 2})}))}), "hero");
  EXPECT_EQ(group["type"], "group");
  EXPECT_EQ(group["size"], (Json{{"width", 400.0}, {"height", 210.0}}));
  // The children of a group have set places, so it carries no child limits and no flow settings.
  for (const char* key : {"min_children", "max_children", "direction", "gap", "columns"})
    EXPECT_FALSE(group.contains(key)) << key;
  EXPECT_EQ(group["children"][0]["position"], (Json{{"x", 0.0}, {"y", 0.0}}));
  const Json& wrapper = group["children"][1];
  EXPECT_EQ(wrapper["name"], "hero_item_2");
  EXPECT_EQ(wrapper["position"], (Json{{"x", 0.0}, {"y", 60.0}}));
  EXPECT_EQ(wrapper["size"], (Json{{"width", 400.0}, {"height", 150.0}}));
  EXPECT_EQ(wrapper["children"][1]["position"], (Json{{"x", 220.0}, {"y", 0.0}}));

  // A nested flow in a group is placed like any other item.
  const Json with_flow = compile_root(elements,
                                      Json::array({flow("hero", "group", Json::array({leaf({0}), nested("pair")})),
                                                   flow("pair", "row", Json::array({leaf({1}), leaf({2})}))}),
                                      "hero");
  EXPECT_EQ(with_flow["children"][1]["type"], "flex");
  EXPECT_EQ(with_flow["children"][1]["position"], (Json{{"x", 0.0}, {"y", 60.0}}));
}

TEST(CompileFlowNode, FixedColumnGrowsForRequestedLines) {
  const Json elements = Json::array({text(100, 100, 400, 48, "title"), text(100, 160, 400, 24, "body")});
  // The growth lines map an element index to extra lines: element 1, the body, gets two.
  const Json column =
      compile_root(elements, Json::array({flow("stack", "column", Json::array({leaf({0}), leaf({1})}))}), "stack",
                   VerticalGrowthLines{{1, 2}});
  const Json& body = column["children"][1];
  EXPECT_EQ(body["size"]["height"], 72.0) << "one line and two more of 24 px";
  // Characters are cut to whole ones for each line first: 400 / 11.6 gives 34, three lines hold
  // 102, and 85% of that is 86.7, cut to 86. Rounding only at the end would give 87.
  EXPECT_EQ(body["max_length"], 86) << "400 px at 11.6 px per character, three lines, 85%";
  EXPECT_EQ(column["size"]["height"], 132.0) << "48 + 12 + 72";
  EXPECT_EQ(column["children"][0]["size"]["height"], 48);
}

TEST(CompileFlowNode, GeometryOrFieldsThatFitNoFlowFailTheCompile) {
  struct Case {
    const char* label;
    Json elements;
    Json flows;
    std::string message;
  };
  // In the first case the items overlap on neither axis: x runs from 100 to 300 and 400 to 500, y
  // from 100 to 140 and 300 to 400, so neither a row nor a column fits. In the second the widths
  // of 100 and 140 are too far apart for a repeat, whose items have to match in size.
  const std::vector<Case> cases = {
      {"scattered differing items", Json::array({text(100, 100, 200, 40, "title"), image(400, 300, 100, 100, "photo")}),
       Json::array({flow("loose", "row", Json::array({leaf({0}), leaf({1})}))}),
       "fixed flow items do not form an aligned row or column"},
      {"repeated items of different sizes",
       Json::array({image(100, 100, 100, 100, "photo_1"), image(300, 100, 140, 100, "photo_2")}),
       Json::array({flow("photos", "row", Json::array({leaf({0}), leaf({1})}))}),
       "flexible items have incompatible sizes"},
      {"alike by structure, not by field names",
       Json::array({text(100, 100, 200, 40, ""), text(400, 100, 200, 40, "content")}),
       Json::array({flow("notes", "row", Json::array({leaf({0}), leaf({1})}))}),
       "flexible flow notes has incompatible fields"},
      {"an index outside the slide", Json::array({text(100, 100, 200, 40, "title"), text(400, 100, 200, 40, "body")}),
       Json::array({flow("pair", "group", Json::array({leaf({0}), leaf({1, 7})}))}),
       "flow item index 7 is not a source element"},
  };
  for (const auto& c : cases) {
    try {
      // The first flow of each case serves as the root. Other exception types are not caught here,
      // so a failure of the wrong type also fails the test.
      compile_root(c.elements, c.flows, c.flows[0]["id"]);
      ADD_FAILURE() << c.label << ": compiled";
    } catch (const TemplateGeometryError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.label;
    }
  }
}

}  // namespace
}  // namespace qv::template_creation
