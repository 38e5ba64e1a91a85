/*
 * Checks how one component is split into several, one for each separable element, without anything
 * moving on the stage. The ungroup helper runs the split with a set of ids already in use, and
 * frames reduces the outcome to short strings of id, position and size that the tables compare.
 * New ids come from the id helpers, and places come from the geometry helpers, which work out
 * boxes for children that carry none. Both groups of helpers are also tested directly, since a
 * wrong id or box there would show up in each split.
 */
#include "chat/elements/component_ungroup.hpp"

#include <gtest/gtest.h>

#include "chat/elements/component_ids.hpp"
#include "chat/elements/ungroup_geometry.hpp"
#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;
using testing::refusal;

// The set is taken by value, so ids claimed during one call do not leak into the next, and a
// caller can leave it out.
Json ungroup(const Json& component, std::set<std::string> used = {}, size_t index = 0) {
  return ungrouped_components_from_component(component, index, used);
}

// "id@(x,y) WxH" per new component, from the component position and its element's size.
std::vector<std::string> frames(const Json& components) {
  // Numbers are written with dump, which keeps integers and doubles apart: 40 and 40.0 are
  // different strings. The expected frames therefore also pin which coordinates came from a
  // division and which were passed through as integers.
  std::vector<std::string> out;
  for (const auto& c : components) {
    const Json& element = c["elements"][0];
    std::string line = c["id"].get<std::string>() + "@(" + c["position"]["x"].dump() + "," + c["position"]["y"].dump() + ")";
    if (element.contains("size")) line += " " + element["size"]["width"].dump() + "x" + element["size"]["height"].dump();
    out.push_back(line);
  }
  return out;
}

TEST(ComponentIds, NormaliseAndMakeUnique) {
  // Letters are lower-cased, each run of other characters becomes one underscore, and underscores
  // at the ends are removed. Non-ASCII letters count as separators, so Ü and ï vanish from the
  // next example; if nothing is left the id is "component".
  EXPECT_EQ(normalize_component_id("  Hero Card! "), "hero_card");
  EXPECT_EQ(normalize_component_id("__Ünïcode--Name__"), "n_code_name");
  EXPECT_EQ(normalize_component_id("***"), "component");

  // Numbering starts at 2 and skips suffixes already in use, so "card" becomes card_3 here. The
  // chosen id is added to the set, which is what keeps later calls from handing it out again.
  std::set<std::string> used{"card", "card_2"};
  EXPECT_EQ(unique_component_id("card", used), "card_3");
  EXPECT_TRUE(used.count("card_3"));
  EXPECT_EQ(unique_component_id("_fresh_", used), "fresh");
  EXPECT_EQ(unique_component_id("___", used), "component");

  // Ids are limited to 80 characters, suffix included. The 90 letters are cut to 80, that id is
  // taken, and the base is then shortened to 78 to make room for "_2".
  const std::string long_base(90, 'a');
  std::set<std::string> taken{std::string(80, 'a')};
  EXPECT_EQ(unique_component_id(long_base, taken), std::string(78, 'a') + "_2");
}

TEST(ComponentUngroup, SeveralElementsKeepTheirStagePlaces) {
  // Each part's place is the component's position plus the element's own: the image lands at 100 +
  // 220 = 320 across and 50 + 0 = 50 down. The string entry is not an object and yields no part.
  const Json component = J(R"({"id": "Hero Card", "position": {"x": 100, "y": 50}, "elements": [
      {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 200, "height": 100}},
      {"type": "image", "position": {"x": 220, "y": 0}, "size": {"width": 200, "height": 100}}, "junk"]})");
  const Json out = ungroup(component);
  EXPECT_EQ(frames(out), (std::vector<std::string>{"hero_card_part_1@(100,50) 200x100", "hero_card_part_2@(320,50) 200x100"}));
  EXPECT_EQ(out[0]["description"], "Ungrouped component element");
  // The offset has moved into the new component's position, so the element must restart at zero or
  // it would be counted twice.
  EXPECT_EQ(out[1]["elements"][0]["position"], J(R"({"x": 0, "y": 0})"));
  EXPECT_EQ(out[1]["elements"][0]["type"], "image");

  // Part ids are checked against ids already in use as well, and a clash gets its number after the
  // part number.
  EXPECT_EQ(frames(ungroup(component, {"hero_card_part_1"}))[0], "hero_card_part_1_2@(100,50) 200x100");
}

TEST(ComponentUngroup, IdBaseFallsBackToNameDescriptionAndIndex) {
  // Two elements are needed because a lone text cannot be split and would give no ids to compare.
  const char* two_texts = R"([{"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 10, "height": 10}},
                               {"type": "text", "position": {"x": 20, "y": 0}, "size": {"width": 10, "height": 10}}])";
  // The id is present but empty, which counts as missing, so the name is used. The next cases go
  // on to the description and then to the component's index plus one, so index 3 gives
  // component_4.
  Json named = {{"name", "Side Bar"}, {"id", ""}, {"position", {{"x", 0}, {"y", 0}}}, {"elements", J(two_texts)}};
  EXPECT_EQ(ungroup(named)[0]["id"], "side_bar_part_1");
  Json described = {{"description", "Stats"}, {"position", {{"x", 0}, {"y", 0}}}, {"elements", J(two_texts)}};
  EXPECT_EQ(ungroup(described)[1]["id"], "stats_part_2");
  Json anonymous = {{"position", {{"x", 0}, {"y", 0}}}, {"elements", J(two_texts)}};
  EXPECT_EQ(ungroup(anonymous, {}, 3)[0]["id"], "component_4_part_1");
}

// A layout element is split into its children, each placed where the layout would draw it. In the
// row, two gaps of 30 leave 540 of 600, so three slots of 180 start at 40, 250 and 460. In the
// padded column, 220 - 20 = 200 gives two slots of 100; the explicit child still takes up a slot,
// but its own position counts from the list's corner without the padding: 10 + 50 = 60.
TEST(ComponentUngroup, LayoutChildren) {
  struct Case {
    const char* name;
    const char* component;
    std::vector<std::string> expected;
  };
  // In the plain grid, cells are (400 - 20) / 2 = 190 wide and, with two rows, (300 - 20) / 2 =
  // 140 high, so the third child wraps to y = 160. A child 250 wide pushes the second column to
  // 250 + 20 = 270 without narrowing it. A column list counts its entries, and an explicit column
  // gap of 0 overrides the general gap of 20.
  const Case cases[] = {
      {"flex row slots",
       R"({"id": "row", "position": {"x": 0, "y": 0}, "elements": [{"type": "flex", "direction": "row", "gap": 30,
           "position": {"x": 40, "y": 60}, "size": {"width": 600, "height": 200},
           "children": [{"type": "text"}, {"type": "text"}, {"type": "text"}]}]})",
       {"row_part_1@(40.0,60) 180.0x200", "row_part_2@(250.0,60) 180.0x200", "row_part_3@(460.0,60) 180.0x200"}},
      {"flex column with padding and an explicit child",
       R"({"id": "col", "position": {"x": 10, "y": 10}, "elements": [{"type": "list-view", "padding": 10,
           "position": {"x": 0, "y": 0}, "size": {"width": 100, "height": 220},
           "children": [{"type": "text"}, {"type": "text", "position": {"x": 50, "y": 5}, "size": {"width": 20, "height": 30}}]}]})",
       {"col_part_1@(20,20.0) 80x100.0", "col_part_2@(60,15) 20x30"}},
      {"grid cells",
       R"({"id": "grid", "position": {"x": 0, "y": 0}, "elements": [{"type": "grid", "columns": 2, "gap": 20,
           "position": {"x": 0, "y": 0}, "size": {"width": 400, "height": 300},
           "children": [{"type": "text"}, {"type": "text"}, {"type": "text"}]}]})",
       {"grid_part_1@(0,0) 190.0x140.0", "grid_part_2@(210.0,0) 190.0x140.0", "grid_part_3@(0,160.0) 190.0x140.0"}},
      {"grid column widened by a child",
       R"({"id": "grid", "position": {"x": 0, "y": 0}, "elements": [{"type": "grid", "columns": 2, "gap": 20,
           "position": {"x": 0, "y": 0}, "size": {"width": 400, "height": 300},
           "children": [{"type": "text", "size": {"width": 250, "height": 100}}, {"type": "text"}, {"type": "text"}]}]})",
       {"grid_part_1@(0,0) 250x100", "grid_part_2@(270,0) 190.0x140.0", "grid_part_3@(0,160.0) 190.0x140.0"}},
      {"grid view with column list and zero column gap",
       R"({"id": "gv", "position": {"x": 0, "y": 0}, "elements": [{"type": "grid-view", "columns": [{}, {}], "gap": 20,
           "column_gap": 0, "position": {"x": 0, "y": 0}, "size": {"width": 200, "height": 100},
           "children": [{"type": "text"}, {"type": "text"}]}]})",
       {"gv_part_1@(0,0) 100.0x100.0", "gv_part_2@(100.0,0) 100.0x100.0"}},
      {"container padding",
       R"({"id": "box", "position": {"x": 0, "y": 0}, "elements": [{"type": "container", "padding": 10,
           "position": {"x": 0, "y": 0}, "size": {"width": 300, "height": 200}, "child": {"type": "text"}}]})",
       {"box_part_1@(10,10) 280x180"}},
      {"group ignores padding",
       R"({"id": "g", "position": {"x": 5, "y": 5}, "elements": [{"type": "group", "padding": 10,
           "position": {"x": 0, "y": 0}, "size": {"width": 300, "height": 200},
           "elements": [{"type": "text", "position": {"x": 3, "y": 4}}]}]})",
       {"g_part_1@(8,9) 300x200"}},
  };
  // Padding shrinks a container's child on both sides, 300 - 20 = 280, but leaves a group's
  // children alone. A group child without a size takes the group's 300x200, and its position adds
  // up as 5 + 0 + 3 = 8.
  for (const auto& c : cases) EXPECT_EQ(frames(ungroup(J(c.component))), c.expected) << c.name;
}

TEST(ComponentUngroup, VectorsMoveTheirPointsIntoTheComponent) {
  const Json component = J(R"({"id": "shapes", "position": {"x": 200, "y": 100}, "elements": [
      {"type": "vector", "points": [{"x": 10, "y": 10}, {"x": 110, "y": 60}, "odd"], "size": {"width": 1, "height": 1}},
      {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 50, "height": 20}}]})");
  // The smallest point, (10, 10), becomes the component's offset, giving 200 + 10 and 100 + 10.
  // Subtracting it from the points keeps the drawing in place, and entries that are not points are
  // carried over untouched.
  const Json out = ungroup(component);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["position"], J(R"({"x": 210, "y": 110})"));
  const Json& vector = out[0]["elements"][0];
  EXPECT_EQ(vector["points"], J(R"([{"x": 0, "y": 0}, {"x": 100, "y": 50}, "odd"])"));
  EXPECT_EQ(vector["position"], J(R"({"x": 0, "y": 0})"));
  // A vector's extent follows from its points, so the stale 1x1 size is dropped.
  EXPECT_FALSE(vector.contains("size"));
  // The source component is left as it was.
  EXPECT_EQ(component["elements"][0]["points"][0], J(R"({"x": 10, "y": 10})"));
}

TEST(ComponentUngroup, UnsplittableComponents) {
  // A single plain element is no error: the result is an empty array, and the caller decides what
  // to report.
  EXPECT_EQ(ungroup(J(R"({"position": {"x": 0, "y": 0}, "elements": [
                           {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 5, "height": 5}}]})")),
            Json::array());
  // An empty "children" list is still the one that is used; the filled "elements" list beside it
  // is not a fallback.
  EXPECT_EQ(ungroup(J(R"({"position": {"x": 0, "y": 0}, "elements": [
                           {"type": "flex", "position": {"x": 0, "y": 0}, "size": {"width": 5, "height": 5},
                            "children": [], "elements": [{"type": "text"}]}]})")),
            Json::array());
  // These are refused rather than answered with an empty array: elements without a full box, a
  // component without a position, a boolean coordinate, and an empty element list.
  for (const char* bad : {R"({"position": {"x": 0, "y": 0}, "elements": [{"type": "text", "size": {"width": 5, "height": 5}},
                                                                           {"type": "text"}]})",
                          R"({"elements": [{"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 5, "height": 5}}]})",
                          R"({"position": {"x": true, "y": 0}, "elements": [{"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 5, "height": 5}}]})",
                          R"({"position": {"x": 0, "y": 0}, "elements": []})"}) {
    EXPECT_EQ(refusal([&] { ungroup(J(bad)); }), "Cannot safely ungroup component without position and elements.") << bad;
  }
}

TEST(UngroupGeometry, PaddingAndBoxes) {
  struct Case {
    const char* padding;
    // The expected values follow the order top, right, bottom, left.
    double top, right, bottom, left;
  };
  // A specific side is tried before the x or y shorthand, and that before horizontal or vertical.
  // A zero does not stop the search: left 0 still takes 8 from x, and x 0 still takes 3 from
  // horizontal. Strings and booleans count as no padding.
  const Case cases[] = {
      {"12", 12, 12, 12, 12},
      {R"({"x": 8, "left": 0})", 0, 8, 0, 8},
      {R"({"horizontal": 4, "vertical": 6, "top": 1})", 1, 4, 6, 4},
      {R"({"x": 0, "horizontal": 3, "y": "5", "bottom": 2})", 0, 3, 2, 3},
      {"true", 0, 0, 0, 0},
      {R"("10")", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Json value = J(c.padding);
    const Padding p = padding(&value);
    EXPECT_EQ(std::vector<double>({p.top.value, p.right.value, p.bottom.value, p.left.value}),
              std::vector<double>({c.top, c.right, c.bottom, c.left}))
        << c.padding;
  }

  // The type is matched regardless of case. An extent is never smaller than the stroke: the points
  // span 0 by 4, and both are raised to 8.
  auto box = vector_box(J(R"({"type": "Vector", "stroke": {"width": 8}, "points": [{"x": 5, "y": 5}, {"x": 5, "y": 9}]})"));
  ASSERT_TRUE(box);
  EXPECT_EQ(std::vector<double>({box->x.value, box->y.value, box->width.value, box->height.value}),
            std::vector<double>({5, 5, 8, 8}));
  // A negative stroke width cannot produce a negative or empty box; the width is at least 1.
  auto thin = vector_box(J(R"({"type": "vector", "stroke": {"width": -3}, "points": [{"x": 0, "y": 0}, {"x": 0, "y": 0}]})"));
  ASSERT_TRUE(thin);
  EXPECT_EQ(thin->width.value, 1);
  // Zero width means no box at all, and a point with a text coordinate does not count, which
  // leaves this vector without points.
  EXPECT_FALSE(optional_box(J(R"({"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 0, "height": 5}})")));
  EXPECT_FALSE(optional_box(J(R"({"type": "vector", "points": [{"x": "1", "y": 2}]})")));

  const Box fallback{{1}, {2}, {3}, {4}};
  // Each field falls back separately: y is missing and becomes 2, the negative width becomes 3,
  // while 9 and 7 are kept.
  const Box filled = box_or_default(J(R"({"position": {"x": 9}, "size": {"width": -1, "height": 7}})"), fallback);
  EXPECT_EQ(std::vector<double>({filled.x.value, filled.y.value, filled.width.value, filled.height.value}),
            std::vector<double>({9, 2, 3, 7}));

  // The size is measured from the component's origin to the farthest right and bottom edges, 10 +
  // 5 and 0 + 5. The element at -20 does not widen it.
  const auto size = component_content_size(J(R"({"elements": [
      {"position": {"x": 10, "y": 0}, "size": {"width": 5, "height": 5}},
      {"position": {"x": -20, "y": -20}, "size": {"width": 2, "height": 2}}]})"));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first.value, 15);
  EXPECT_EQ(size->second.value, 5);
}

}  // namespace
}  // namespace qv::chat
