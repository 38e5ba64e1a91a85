/*
 * Checks how flow items are turned into a row, column or grid, how their gaps and names are
 * derived, and when repeated items count as alike. Plain boxes become card elements, one per item,
 * and go through the inference helpers; the result or the error message comes back as one string,
 * so accepted and refused arrangements share a table. Many cases come in pairs on either side of a
 * tolerance, so a changed limit shows up as one failing row. The last tests work on JSON directly,
 * for structure signatures and for nested flows that refer to one another by id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/flow/fixed_flow_geometry.hpp"
#include "template_creation/flow/flow_items.hpp"
#include "template_creation/flow/flow_names.hpp"
#include "template_creation/flow/repeat_geometry.hpp"
#include "template_creation/flow/structure_signature.hpp"

namespace qv::template_creation {
namespace {

struct Box {
  double x, y, w, h;
};

// One top-level card per box; item i is element i.
Json cards(const std::vector<Box>& boxes) {
  Json elements = Json::array();
  for (const auto& b : boxes)
    elements.push_back({{"type", "container"},
                        {"position", {{"x", b.x}, {"y", b.y}}},
                        {"size", {{"width", b.w}, {"height", b.h}}}});
  return elements;
}

// Gives n items of one index each, in order, to match the elements made by cards. The cast is
// needed because indices are signed and a braced list does not allow the narrowing.
std::vector<SourceIndices> single_items(size_t n) {
  std::vector<SourceIndices> items;
  for (size_t i = 0; i < n; ++i) items.push_back({static_cast<long long>(i)});
  return items;
}

// Folds success and failure into one string, such as "row 3" or the error message, so a row of the
// table can expect either.
std::string repeat_outcome(const std::vector<Box>& boxes) {
  try {
    const auto g = infer_repeat_geometry(single_items(boxes.size()), cards(boxes));
    return g.mode + " " + std::to_string(g.columns);
  } catch (const TemplateGeometryError& e) {
    return e.what();
  }
}

// The counterpart for fixed flows, which report an alignment where repeated ones report a column
// count.
std::string fixed_outcome(const std::vector<Box>& boxes) {
  try {
    const auto g = infer_fixed_flow_geometry(single_items(boxes.size()), cards(boxes));
    return g.mode + " " + g.alignment;
  } catch (const TemplateGeometryError& e) {
    return e.what();
  }
}

TEST(RepeatGeometry, RegularArrangements) {
  // Small offsets are tolerated: tops at 0, 3 and 1 still make a row. Widths may differ by a
  // factor of 1.35 but not 1.4. Neighbours may overlap by 1 px but not 2: the second box at 98
  // starts before the first ends at 100. In a grid, column steps of 200 and 250 pass while 200 and
  // 260 do not. Five items in three columns may leave the last cell empty, but not the first cell
  // of the last row, and three items in an L are no grid.
  const std::vector<std::tuple<const char*, std::vector<Box>, std::string>> cases = {
      {"cards side by side", {{0, 0, 200, 150}, {240, 3, 200, 150}, {480, 1, 200, 150}}, "row 3"},
      {"cards stacked", {{50, 0, 200, 150}, {50, 170, 200, 150}, {50, 340, 200, 150}}, "column 1"},
      {"size ratio 1.4", {{0, 0, 100, 50}, {150, 0, 140, 50}}, "flexible items have incompatible sizes"},
      {"size ratio 1.35", {{0, 0, 100, 50}, {150, 0, 135, 50}}, "row 2"},
      {"two by two", {{0, 0, 100, 100}, {150, 0, 100, 100}, {0, 150, 100, 100}, {150, 150, 100, 100}}, "grid 2"},
      {"an L of three", {{0, 0, 100, 100}, {150, 0, 100, 100}, {0, 150, 100, 100}},
       "repeated items do not form a regular row, column, or grid"},
      {"three and two from the left",
       {{0, 0, 100, 100}, {150, 0, 100, 100}, {300, 0, 100, 100}, {0, 150, 100, 100}, {150, 150, 100, 100}},
       "grid 3"},
      {"three and two from the right",
       {{0, 0, 100, 100}, {150, 0, 100, 100}, {300, 0, 100, 100}, {150, 150, 100, 100}, {300, 150, 100, 100}},
       "grid items must fill cells in regular row-major order"},
      {"column spacing 200 and 260",
       {{0, 0, 100, 100}, {200, 0, 100, 100}, {460, 0, 100, 100}, {0, 150, 100, 100}, {200, 150, 100, 100},
        {460, 150, 100, 100}},
       "grid columns must be visually regular"},
      {"column spacing 200 and 250",
       {{0, 0, 100, 100}, {200, 0, 100, 100}, {450, 0, 100, 100}, {0, 150, 100, 100}, {200, 150, 100, 100},
        {450, 150, 100, 100}},
       "grid 3"},
      {"row spacing 150 and 220",
       {{0, 0, 100, 100}, {150, 0, 100, 100}, {0, 150, 100, 100}, {150, 150, 100, 100}, {0, 370, 100, 100},
        {150, 370, 100, 100}},
       "grid rows must be visually regular"},
      {"overlap by 2 px", {{0, 0, 100, 50}, {98, 0, 100, 50}}, "flexible items cannot overlap along their flow axis"},
      {"overlap by 1 px", {{0, 0, 100, 50}, {99, 0, 100, 50}}, "row 2"},
      {"touching", {{0, 0, 100, 50}, {100, 0, 100, 50}}, "row 2"},
      {"column overlap", {{0, 0, 100, 50}, {0, 45, 100, 50}}, "flexible items cannot overlap along their flow axis"},
  };
  for (const auto& [label, boxes, expected] : cases) EXPECT_EQ(repeat_outcome(boxes), expected) << label;
}

TEST(RepeatGeometry, ItemsSpanSeveralElementsAndNeedBounds) {
  // Each item: a card and its caption; the merged boxes form a row.
  Json elements = cards({{0, 0, 100, 80}, {0, 90, 100, 20}, {150, 0, 100, 80}, {150, 90, 100, 20}});
  // Items are judged by their merged boxes. Card and caption cover y 0..80 and 90..110, so each
  // item is 100 by 110 and the two stand side by side.
  EXPECT_EQ(infer_repeat_geometry({{0, 1}, {2, 3}}, elements).mode, "row");
  EXPECT_EQ(bounds_for_indices(elements, {2, 3}), (Bounds{150, 0, 100, 110}));
  Json empty_group = Json::array({{{"type", "group"}, {"children", Json::array()}}});
  try {
    // Neither index gives a box: the group at 0 is empty and 4 is past the end. The index out of
    // range leads to the same error and not to an invalid read.
    bounds_for_indices(empty_group, {0, 4});
    FAIL();
  } catch (const TemplateGeometryError& e) {
    EXPECT_STREQ(e.what(), "source elements do not have derivable bounds");
  }
}

TEST(RepeatGeometry, ClustersAndDistances) {
  // The input need not be sorted. Values close together form a cluster that is replaced by its
  // mean: 0 and 5 give 2.5, 100 and 104 give 102, and 300 stays alone.
  EXPECT_EQ(coordinate_clusters({100, 0, 5, 104, 300}, 8), (std::vector<double>{2.5, 102, 300}));
  EXPECT_TRUE(coordinate_clusters({}, 8).empty());
  // A single distance has nothing to be compared with, so it is regular.
  EXPECT_NO_THROW(require_regular_distances({500}, "grid rows"));
  EXPECT_NO_THROW(require_regular_distances({10, 17}, "grid rows"));  // within 8 px
  // The distances are 9 apart, just over the 8 px that the line above stays within.
  EXPECT_THROW(require_regular_distances({10, 19}, "grid rows"), TemplateGeometryError);
}

TEST(FixedFlowGeometry, AlignedRowsAndColumns) {
  // Alignment is found by comparing edges and centres across the flow. Centres: 100+600/2 and
  // 200+400/2 are both 400. Right edges: 100+600 and 300+400 are both 700. Bottoms: 20+80 and
  // 60+40 are both 100. The overlapping pair shares 4 px, which fixed flows accept although
  // repeated items are refused at 2.
  const std::vector<std::tuple<const char*, std::vector<Box>, std::string>> cases = {
      {"title above subtitle, equal left edges", {{100, 100, 600, 60}, {100, 180, 400, 30}}, "column flex-start"},
      {"equal centres, different widths", {{100, 100, 600, 60}, {200, 180, 400, 30}}, "column center"},
      {"equal right edges", {{100, 100, 600, 60}, {300, 180, 400, 30}}, "column flex-end"},
      {"a row aligned on the bottom", {{0, 20, 100, 80}, {150, 60, 100, 40}}, "row flex-end"},
      {"overlap within tolerance", {{0, 0, 100, 40}, {96, 0, 100, 40}}, "row flex-start"},
      {"scattered", {{0, 0, 100, 40}, {300, 200, 50, 90}}, "fixed flow items do not form an aligned row or column"},
      // Tiny marks can line up on both axes at once; the larger spread of centres decides.
      {"both fit, equal spread: the row", {{0, 0, 4, 4}, {3, 3, 4, 4}}, "row flex-start"},
      {"both fit, taller spread: the column", {{0, 0, 4, 4}, {2, 3, 4, 4}}, "column flex-start"},
  };
  for (const auto& [label, boxes, expected] : cases) EXPECT_EQ(fixed_outcome(boxes), expected) << label;

  EXPECT_TRUE(items_do_not_overlap({{0, 0, 100, 10}, {96, 0, 100, 10}}, FlowAxis::x));  // 4 px < 5 px tolerance
  // The overlap is 100-94=6 px, over the tolerance.
  EXPECT_FALSE(items_do_not_overlap({{0, 0, 100, 10}, {94, 0, 100, 10}}, FlowAxis::x));
  // The axis argument is the one on which alignment is measured, not the direction of the flow.
  // Tops 3.9 px apart still count as level.
  EXPECT_EQ(cross_axis_alignment({{0, 0, 10, 100}, {0, 3.9, 10, 50}}, FlowAxis::y), "flex-start");
  // On y nothing matches: tops 0 and 30, centres 50 and 55, bottoms 100 and 80. The boxes agree
  // fully on x, so measuring the wrong axis would return an alignment here.
  EXPECT_EQ(cross_axis_alignment({{0, 0, 10, 100}, {0, 30, 10, 50}}, FlowAxis::y), std::nullopt);
}

TEST(FixedFlowGeometry, AxisGap) {
  // The boxes are given out of order. Sorted by x, the gaps are 120-100=20 and 250-220=30, and the
  // result lies midway between them.
  EXPECT_EQ(axis_gap({{250, 0, 100, 10}, {0, 0, 100, 10}, {120, 0, 100, 10}}, FlowAxis::x), 25);
  // Pairs within one grid column overlap along x and drop out.
  EXPECT_EQ(axis_gap({{0, 0, 100, 10}, {0, 50, 100, 10}, {130, 0, 100, 10}, {130, 50, 100, 10}}, FlowAxis::x), 30);
  // Overlapping neighbours give a gap of 0, never a negative one, whether they share 0.5 px or 50.
  EXPECT_EQ(axis_gap({{0, 0, 100, 10}, {99.5, 0, 100, 10}}, FlowAxis::x), 0);
  EXPECT_EQ(axis_gap({{0, 0, 100, 10}, {50, 0, 100, 10}}, FlowAxis::x), 0);
  // The raw gap is 0.333; the result is rounded to two decimals.
  EXPECT_EQ(axis_gap({{0, 0, 10, 10}, {0, 10.333, 10, 10}}, FlowAxis::y), 0.33);
}

TEST(FlowNames, BaseAndSingularNames) {
  // Removes the first underscore followed by a whole number, and only that one: item_2_3 keeps its
  // 3. Digits inside a word, as in q3, stay. In "Card Title 2" the number follows a space, so it
  // survives and becomes _2 only when the name is normalised afterwards. An empty remainder turns
  // into "content".
  const std::vector<std::pair<const char*, const char*>> bases = {
      {"card_2_title", "card_title"}, {"step_10", "step"},     {"item_2_3", "item_3"},
      {"q3_value", "q3_value"},       {"Card Title 2", "card_title_2"}, {"", "content"}, {"_1", "content"},
  };
  for (const auto& [name, base] : bases) EXPECT_EQ(repeatable_base_name(name), base) << name;
  // Works on endings alone: "ies" becomes "y", otherwise one final "s" is dropped, which is why
  // "boxes" gives "boxe". The bare "ies" loses only its "s", and "s" is kept so that the name is
  // not empty.
  const std::vector<std::pair<const char*, const char*>> singulars = {
      {"categories", "category"}, {"cards", "card"}, {"boxes", "boxe"}, {"process", "proces"},
      {"ies", "ie"},              {"s", "s"},        {"data", "data"},
  };
  for (const auto& [name, singular] : singulars) EXPECT_EQ(singular_name(name), singular) << name;
}

TEST(StructureSignature, DividersAndEquivalence) {
  // A divider is an open vector of exactly two points that is level or upright; a drift of 0.5 is
  // accepted, a slope of 1 by 1 is not. The numeric string "200" is accepted as a coordinate,
  // while "far" rules the vector out.
  const std::vector<std::pair<const char*, bool>> dividers = {
      {R"({"type":"vector","points":[{"x":0,"y":0},{"x":0.5,"y":100}]})", true},
      {R"({"type":"vector","points":[{"x":0,"y":10},{"x":"200","y":10}]})", true},
      {R"({"type":"vector","closed":true,"points":[{"x":0,"y":0},{"x":0,"y":100}]})", false},
      {R"({"type":"vector","points":[{"x":0,"y":0},{"x":1,"y":1}]})", false},
      {R"({"type":"vector","points":[{"x":0,"y":0},{"x":0,"y":50},{"x":0,"y":100}]})", false},
      {R"({"type":"vector","points":[{"x":0,"y":0},{"x":"far","y":100}]})", false},
      {R"({"type":"group","points":[{"x":0,"y":0},{"x":0,"y":100}]})", false},
  };
  for (const auto& [element, expected] : dividers)
    EXPECT_EQ(is_straight_divider_vector(Json::parse(element)), expected) << element;

  const Json elements = Json::parse(R"([
    {"type":"vector","closed":true,"points":[{"x":0,"y":0},{"x":10,"y":0},{"x":10,"y":10}]},
    {"type":"vector","points":[{"x":0,"y":20},{"x":10,"y":20}]},
    {"type":"vector","closed":true,"points":[{"x":20,"y":0},{"x":30,"y":0},{"x":30,"y":10}]},
    {"type":"vector","closed":true,"points":[{"x":40,"y":0},{"x":50,"y":0},{"x":50,"y":10}]},
    {"type":"group","children":[{"type":"text","decorative":false,"name":"card_1_title"},
                                {"type":"image","decorative":true,"name":"bg"}]},
    {"type":"group","children":[{"type":"image","decorative":true,"name":"bg2"},
                                {"type":"text","decorative":false,"name":"card_2_title"}]},
    {"type":"group","children":[{"type":"text","decorative":false,"name":"card_3_heading"}]},
    {"type":"text","decorative":false}
  ])");
  // The line at index 1 is a divider and leaves no entry, so the item has the signature of its
  // closed shape alone.
  EXPECT_EQ(repeat_item_structure_signature({0, 1}, elements), (std::vector<std::string>{"vector:True:"}));
  // The number is taken out of card_1_title, and the decorative image is left out because the item
  // has other content.
  EXPECT_EQ(repeat_item_structure_signature({4}, elements), (std::vector<std::string>{"text:card_title"}));
  EXPECT_EQ(repeat_item_structure_signature({7}, elements), (std::vector<std::string>{"text:content"}));
  // A card with a divider, a bare card: both purely decorative and alike.
  EXPECT_TRUE(region_items_are_structurally_equivalent({{0, 1}, {2}, {3}}, elements));
  // The two cards list text and image in opposite order and use different image names, yet both
  // reduce to text:card_title.
  EXPECT_TRUE(region_items_are_structurally_equivalent({{4}, {5}}, elements));
  EXPECT_FALSE(region_items_are_structurally_equivalent({{4}, {6}}, elements));
  // An item with text does not match one that is purely decorative.
  EXPECT_FALSE(region_items_are_structurally_equivalent({{4}, {0}}, elements));
  // An empty list is not equivalent, although there is no pair in it that differs.
  EXPECT_FALSE(region_items_are_structurally_equivalent({}, elements));
}

TEST(FlowItems, NestedFlowsExpandInItemOrder) {
  const auto region = records::parse<FlexibleRegionPlan>(Json::parse(R"({"component_id":"c","root_flow_id":"root",
    "flows":[{"id":"root","name":"root","mode":"column","items":[{"flow_id":"top"},{"indices":[5,4]}]},
             {"id":"top","name":"top","mode":"row","items":[{"indices":[2]},{"flow_id":"inner"}]},
             {"id":"inner","name":"inner","mode":"row","items":[{"indices":[0]},{"indices":[1,3]}]}]})"));
  const auto flows = flows_by_id(region);
  // A nested flow is flattened into the single item that refers to it: top gives 2, then inner
  // gives 0 and 1, 3. Indices keep the order in which they are listed, so {5, 4} is not sorted.
  EXPECT_EQ(flow_node_item_indices(*flows.at("root"), flows), (std::vector<SourceIndices>{{2, 0, 1, 3}, {5, 4}}));

  // Flow a refers to b and b back to a; a also names an id that no flow has.
  const auto broken = records::parse<FlexibleRegionPlan>(Json::parse(R"({"component_id":"c","root_flow_id":"a",
    "flows":[{"id":"a","name":"a","mode":"row","items":[{"flow_id":"b"},{"flow_id":"missing"}]},
             {"id":"b","name":"b","mode":"row","items":[{"indices":[0]},{"flow_id":"a"}]}]})"));
  const auto broken_flows = flows_by_id(broken);
  // Expanding b leads to a and from there to b again. The loop has to end in an error, since plain
  // recursion would not stop; the next line enters the same loop from b.
  EXPECT_THROW(flow_item_indices(broken.flows[0].items[0], broken_flows), TemplateGeometryError);
  EXPECT_THROW(flow_node_item_indices(broken.flows[1], broken_flows), TemplateGeometryError);
  try {
    flow_item_indices(broken.flows[0].items[1], broken_flows);
    FAIL();
  } catch (const TemplateGeometryError& e) {
    EXPECT_STREQ(e.what(), "flow item references an unknown flow: missing");
  }
}

}  // namespace
}  // namespace qv::template_creation
