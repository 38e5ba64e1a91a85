/*
 * Checks the compiler steps that rewrite or walk layout JSON: shifting an element to a local
 * origin, collecting editable elements, sizing the children of a fixed flow, sharing limits
 * between repeated fields and unifying their names. The sizing, limit and naming steps edit the
 * Json they are given, so those tests build their own trees, run the step once and then read the
 * changed tree. Localizing returns a new element, and collecting returns pointers. Small builders
 * such as limited_text and card supply trees whose fields correspond by name apart from a number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layout_compiler_fixture.hpp"
#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/compiler/editable_elements.hpp"
#include "template_creation/compiler/element_localization.hpp"
#include "template_creation/compiler/field_limits.hpp"
#include "template_creation/compiler/fixed_flow_child_sizing.hpp"
#include "template_creation/compiler/repeated_fields.hpp"

namespace qv::template_creation {
namespace {

using namespace compiler_fixture;

// The origin, given as the last two arguments, is subtracted from the position: 100 - 40 = 60 and
// 50 - 20 = 30. The result is a separate value, so the source element still reads x = 100
// afterwards.
TEST(LocalizeTopLevelElement, MovesPositionOrPointsAndLeavesTheInputAlone) {
  const Json placed = text(100, 50, 200, 40, "title");
  const Json moved = localize_top_level_element(placed, 40, 20);
  EXPECT_EQ(moved["position"], (Json{{"x", 60.0}, {"y", 30.0}}));
  EXPECT_EQ(placed["position"]["x"], 100.0);

  // Replacing the whole position object removes x. The missing x is taken as 0 and gives 0 - 40 =
  // -40, while y gives 5 - 20 = -15. Negative results are kept, not clamped to the origin.
  Json half_placed = text(0, 0, 10, 10, "t");
  half_placed["position"] = {{"y", 5}};
  const Json half_moved = localize_top_level_element(half_placed, 40, 20);
  EXPECT_EQ(half_moved["position"]["x"], -40.0) << "a missing coordinate counts as 0";
  EXPECT_EQ(half_moved["position"]["y"], -15.0);

  // The origin is taken from both end points, so the line keeps its length: (10, 5) to (110, 5)
  // becomes (0, 0) to (100, 0).
  const Json divider = line(10, 5, 110, 5);
  EXPECT_EQ(localize_top_level_element(divider, 10, 5)["points"],
            Json::array({{{"x", 0.0}, {"y", 0.0}}, {{"x", 100.0}, {"y", 0.0}}}));

  // Only vectors are placed by their points; another element without a position stays as it is.
  const Json unplaced_group = {{"type", "group"}, {"name", "g"}, {"children", Json::array({text(5, 5, 10, 10, "t")})}};
  EXPECT_EQ(localize_top_level_element(unplaced_group, 40, 20), unplaced_group);
}

// The walk must descend through both a children array and a single child. Groups and the container
// are passed through without being listed themselves, and the logo, built with a final true, is
// left out.
TEST(EditableElementDicts, RootFirstDepthFirstAndOnlyNonDecorativeContent) {
  Json inner = {{"type", "group"}, {"name", "inner"}, {"children", Json::array({text(0, 0, 10, 10, "b")})}};
  Json tree = text(0, 0, 10, 10, "root");
  tree = {{"type", "group"},
          {"name", "outer"},
          {"children", Json::array({text(0, 0, 10, 10, "a"),
                                    image(0, 0, 10, 10, "logo", true),
                                    inner,
                                    {{"type", "container"}, {"child", text(0, 0, 10, 10, "")}}})}};
  std::vector<std::string> names;
  // at() throws when the key is absent, so this loop also needs each listed element to carry a
  // name, even an empty one.
  for (const Json* e : editable_element_dicts(tree)) names.push_back(e->at("name"));
  // A nameless editable text still counts: the certification holds it against the schema.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", ""}));
  // The element passed in is itself a candidate, so a bare text gives one entry without a
  // surrounding group.
  const Json root_text = text(0, 0, 10, 10, "root");
  EXPECT_EQ(editable_element_dicts(root_text).size(), 1u);
}

// The entries of children, eligible and bounds belong together by index and must have the same
// length. The expected value is the whole children array after the step, so untouched siblings are
// compared too.
struct SizingCase {
  const char* label;
  std::string mode, alignment;
  Json children;
  std::vector<bool> eligible;
  std::vector<Bounds> bounds;
  Json expected;
};

// In a row, a child takes free space by losing its size key. With widths 300 and 500 only the 500
// wide flex loses it; with 300 and 320, which differ by 20 or 6.25 percent of the larger, both do.
// A text that is the widest keeps its size, and the picture beside it does not take over. In a
// flex-start column an eligible child is instead widened to the cross size.
TEST(FixedFlowChildSizing, OnlyTheWidestEligibleChildTakesFreeSpaceUnlessAllAreAlike) {
  const Json pic = {{"type", "image"}, {"size", {{"width", 300}, {"height", 200}}}};
  const Json column = {{"type", "flex"}, {"size", {{"width", 500}, {"height", 200}}}};
  const Json words = {{"type", "text"}, {"size", {{"width", 500}, {"height", 200}}}};
  const Json pic2 = {{"type", "image"}, {"size", {{"width", 320}, {"height", 200}}}};
  const Json wrapper = {{"type", "group"}, {"size", {{"width", 300}, {"height", 200}}}};
  const Json unsized_pic = {{"type", "image"}};
  const Json narrow = {{"type", "image"}, {"size", {{"width", 120}, {"height", 50}}}};
  const Json wide = {{"type", "image"}, {"size", {{"width", 800}, {"height", 50}}}};
  // The height of 50 comes from the element's own size, not from the 250 in its bounds: only the
  // width is replaced. Json compares 500 and 500.0 as equal, so this does not pin the number's
  // form.
  const Json widened = {{"type", "image"}, {"size", {{"width", 500.0}, {"height", 50}}}};
  // The second child starts at 340, which leaves a gap of 40 after the first one's right edge at
  // 300.
  const std::vector<Bounds> row_bounds{{0, 0, 300, 200}, {340, 0, 500, 200}};
  const std::vector<SizingCase> cases = {
      {"picture beside a wider column",
       "row",
       "flex-start",
       {pic, column},
       {true, true},
       row_bounds,
       {pic, {{"type", "flex"}}}},
      {"picture beside a wider text", "row", "flex-start", {pic, words}, {true, true}, row_bounds, {pic, words}},
      {"alike within ten percent",
       "row",
       "center",
       {pic, pic2},
       {true, true},
       {{0, 0, 300, 200}, {340, 0, 320, 200}},
       {unsized_pic, unsized_pic}},
      {"a wrapper makes the sizes count",
       "row",
       "center",
       {wrapper, pic},
       {false, true},
       {{0, 0, 300, 200}, {340, 0, 300, 200}},
       {wrapper, unsized_pic}},
      {"nothing eligible", "row", "center", {pic, column}, {false, false}, row_bounds, {pic, column}},
      {"flex-start column widens to the cross size",
       "column",
       "flex-start",
       {narrow, words},
       {true, false},
       {{0, 0, 120, 250}, {0, 260, 500, 200}},
       {widened, words}},
      {"a column child already wider keeps its width",
       "column",
       "flex-start",
       {wide, words},
       {true, false},
       {{0, 0, 800, 250}, {0, 260, 500, 200}},
       {wide, words}},
      {"a centred column is left alone",
       "column",
       "center",
       {narrow, words},
       {true, false},
       {{0, 0, 120, 250}, {0, 260, 500, 200}},
       {narrow, words}},
  };
  // The step edits the array in place, so each case works on a copy of its const input. The final
  // 500 is the cross size: it raises a width of 120 to 500 but does not reduce one of 800.
  for (const auto& c : cases) {
    Json children = c.children;
    apply_fixed_flow_child_sizing(children, c.eligible, c.bounds, c.mode, c.alignment, 500);
    EXPECT_EQ(children, c.expected) << c.label;
  }
}

// The limits are taken as Json rather than int so that a case can pass 10.0 and have it stay a
// float, which the sharing step treats differently from 10.
Json limited_text(const std::string& name, const Json& min_length, const Json& max_length) {
  Json t = text(0, 0, 100, 20, name);
  t["min_length"] = min_length;
  t["max_length"] = max_length;
  return t;
}

// A vector of children becomes a JSON array even when it holds one element, so the tests can index
// children[0] in either case.
Json card(const std::vector<Json>& children, const std::string& name = "card_item") {
  return {{"type", "group"}, {"name", name}, {"children", children}};
}

// Sharing takes the smaller value on both sides: 10 to 120 and 30 to 80 become 10 to 80 for both
// fields. The minimum is loosened rather than raised, while the maximum is tightened.
TEST(RepeatableFieldLimits, CorrespondingFieldsShareTheTightestLimits) {
  struct Case {
    const char* label;
    Json first, second;
    std::pair<Json, Json> expected_first, expected_second;  // (min_length, max_length)
  };
  // One float minimum is enough to stop the sharing for the pair: the maxima 120 and 80 also stay
  // apart, although both are integers.
  const std::vector<Case> cases = {
      {"tightest maximum, smallest minimum",
       limited_text("card_1_title", 10, 120),
       limited_text("card_2_title", 30, 80),
       {10, 80},
       {10, 80}},
      {"a float limit is not shared",
       limited_text("card_1_title", 10.0, 120),
       limited_text("card_2_title", 30, 80),
       {10.0, 120},
       {30, 80}},
      {"different fields are not shared",
       limited_text("card_1_title", 10, 120),
       limited_text("card_2_body", 30, 80),
       {10, 120},
       {30, 80}},
  };
  for (const auto& c : cases) {
    Json a = card({c.first}), b = card({c.second});
    normalize_repeatable_field_limits({&a, &b});
    EXPECT_EQ(a["children"][0]["min_length"], c.expected_first.first) << c.label;
    EXPECT_EQ(a["children"][0]["max_length"], c.expected_first.second) << c.label;
    EXPECT_EQ(b["children"][0]["min_length"], c.expected_second.first) << c.label;
    EXPECT_EQ(b["children"][0]["max_length"], c.expected_second.second) << c.label;
  }

  // Fields pair up by base name, not by stacking order; a lone item has nothing to share with.
  Json a = card({limited_text("card_1_value", 1, 8), limited_text("card_1_title", 10, 120)});
  // This card stacks its fields in the opposite order. The values must still meet, giving min(8,
  // 5) = 5, and so must the titles, giving min(120, 80) = 80; pairing by index would mix them.
  Json b = card({limited_text("card_2_title", 30, 80), limited_text("card_2_value", 2, 5)});
  normalize_repeatable_field_limits({&a, &b});
  EXPECT_EQ(a["children"][0]["max_length"], 5);
  EXPECT_EQ(a["children"][1]["max_length"], 80);
  Json alone = card({limited_text("card_1_title", 10, 120)});
  normalize_repeatable_field_limits({&alone});
  EXPECT_EQ(alone["children"][0]["max_length"], 120);

  // A text list has limits on its item count as well as on item length, and both maxima are
  // shared. Here the lists are the repeated items themselves, so the item root takes part in the
  // matching, not only its children.
  Json list_a = {{"type", "text-list"}, {"decorative", false}, {"name", "points"},     {"items", Json::array()},
                 {"min_items", 2},      {"max_items", 6},      {"min_item_length", 5}, {"max_item_length", 90}};
  Json list_b = list_a;
  list_b["max_items"] = 4;
  list_b["max_item_length"] = 60;
  normalize_repeatable_field_limits({&list_a, &list_b});
  EXPECT_EQ(list_a["max_items"], 4);
  EXPECT_EQ(list_a["max_item_length"], 60);
}

// A region counts as varying when min_children and max_children differ; its children are then
// treated as repeated items. The region builder keeps the cards identical, so the results differ
// only through type, counts and nesting.
TEST(DynamicRegionFieldLimits, OnlyFlexesAndGridsThatVaryTheirChildCount) {
  auto region = [](const std::string& type, long long min_children, long long max_children) {
    return Json{{"type", type},
                {"name", "cards"},
                {"min_children", min_children},
                {"max_children", max_children},
                {"children", Json::array({card({limited_text("card_1_title", 10, 120)}),
                                          card({limited_text("card_2_title", 30, 80)})})}};
  };
  Json elements =
      Json::array({region("flex", 1, 2),
                   region("grid", 2, 2),
                   {{"type", "group"}, {"name", "frame"}, {"children", Json::array({region("grid", 1, 2)})}}});
  normalize_dynamic_region_field_limits(elements);
  // The first card is the one to look at, because its 120 must drop to the second card's 80. The
  // second would read 80 with or without sharing.
  EXPECT_EQ(elements[0]["children"][0]["children"][0]["max_length"], 80);
  EXPECT_EQ(elements[1]["children"][0]["children"][0]["max_length"], 120) << "a fixed count keeps its own limits";
  EXPECT_EQ(elements[2]["children"][0]["children"][0]["children"][0]["max_length"], 80) << "found below a group";
}

// The base name is the name without its item number, so card_1_title and card_2_title both become
// card_title.
TEST(RepeatedItemFieldNames, FieldsTakeTheirBaseNamesAndMismatchesFail) {
  Json badge_1 = {
      {"type", "group"}, {"name", "card_1_badge"}, {"children", Json::array({text(0, 0, 10, 10, "card_1_label")})}};
  // Assigning Json copies the whole tree, so renaming the second badge and its label leaves the
  // first as it was.
  Json badge_2 = badge_1;
  badge_2["name"] = "card_2_badge";
  badge_2["children"][0]["name"] = "card_2_label";
  Json a = card({text(0, 0, 10, 10, "card_1_title"), badge_1}, "card_item_1");
  Json b = card({text(0, 0, 10, 10, "card_2_title"), badge_2}, "card_item_2");
  std::vector<Json*> items{&a, &b};
  unify_repeated_item_field_names(items, "cards");
  EXPECT_EQ(a["name"], "card_item_1") << "the item root keeps its number";
  EXPECT_EQ(b["children"][0]["name"], "card_title");
  EXPECT_EQ(b["children"][1]["name"], "card_badge") << "named elements below the root lose theirs";
  EXPECT_EQ(b["children"][1]["children"][0]["name"], "card_label");

  // A nameless field is known by its type.
  Json nameless = text(0, 0, 10, 10, "");
  Json named_by_type = text(0, 0, 10, 10, "text");
  std::vector<Json*> by_type{&nameless, &named_by_type};
  unify_repeated_item_field_names(by_type, "notes");
  EXPECT_EQ(nameless["name"], "text");

  struct Mismatch {
    const char* label;
    Json first, second;
  };
  // Matching needs the same set of base names with the same types. In the last pair the nameless
  // field counts as "text", which does not match "content".
  const std::vector<Mismatch> mismatches = {
      {"an extra field", card({text(0, 0, 10, 10, "card_1_title")}),
       card({text(0, 0, 10, 10, "card_2_title"), text(0, 0, 10, 10, "card_2_note")})},
      {"the same name on another type", card({text(0, 0, 10, 10, "card_1_title")}),
       card({image(0, 0, 10, 10, "card_2_title")})},
      {"a nameless field against a named one", text(0, 0, 10, 10, ""), text(0, 0, 10, 10, "content")},
  };
  for (const auto& m : mismatches) {
    Json first = m.first, second = m.second;
    std::vector<Json*> pair{&first, &second};
    // ADD_FAILURE records a missing exception without ending the loop, so the remaining cases
    // still run. The name passed in, "cards", has to appear in the message.
    try {
      unify_repeated_item_field_names(pair, "cards");
      ADD_FAILURE() << m.label << ": no failure";
    } catch (const TemplateGeometryError& e) {
      EXPECT_STREQ(e.what(), "flexible flow cards has incompatible fields") << m.label;
    }
    // The step must compare the items before it renames, so that a caller who catches the error
    // still holds the original names.
    EXPECT_EQ(first, m.first) << m.label << ": nothing renamed before the failure";
  }
}

}  // namespace
}  // namespace qv::template_creation
