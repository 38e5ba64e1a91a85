/*
 * Checks how components are measured, scaled, kept on the 1280 x 720 stage and given default
 * boxes, and how their ids are made and found. Measuring is the base for the rest: a component's
 * size is not read from a field but worked out from its elements, and scaling compares that extent
 * with the target. The functions that change a component edit it in place, so the tests keep an
 * original or parse the text again to compare. Where nothing can be measured, the component is
 * expected to stay as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "chat/deck_store/component_geometry.hpp"
#include "chat/deck_store/stage_fit.hpp"
#include "chat/deck_store/ui_components.hpp"
#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;

// Turns a missing box into null, so that a case without a box can be compared in the same way as
// one with numbers.
Json box_of(const Json& component) {
  auto box = ui_component_box(component);
  return box ? box_json(*box) : Json();
}

// A size counts only if it is numeric and above zero. For vectors the type is matched without
// regard to case: x from 10 to 110 gives width 100, and a flat line takes its height from the
// stroke, 4, or from the minimum of 1 when the stroke is negative. A vector whose points are
// unusable gives no box even though it has a valid size.
TEST(DeckStoreGeometry, ElementBoxes) {
  // Offsets count from the component origin; a position that is not an object counts as (0, 0),
  // a position object without numeric coordinates gives no box.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type": "text", "position": {"x": 100, "y": 50}, "size": {"width": 200, "height": 100}})",
       R"({"x": 100, "y": 50, "width": 200, "height": 100})"},
      {R"({"type": "text", "size": {"width": 20, "height": 10}})", R"({"x": 0, "y": 0, "width": 20, "height": 10})"},
      {R"({"type": "text", "position": "top", "size": {"width": 20, "height": 10}})",
       R"({"x": 0, "y": 0, "width": 20, "height": 10})"},
      {R"({"type": "text", "position": {"x": 5}, "size": {"width": 20, "height": 10}})", "null"},
      {R"({"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 0, "height": 10}})", "null"},
      {R"({"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": "20", "height": 10}})", "null"},
      {R"({"type": "text", "position": {"x": 0, "y": 0}})", "null"},
      // Vectors are measured by their points, at least as wide and tall as the stroke and 1.
      {R"({"type": "Vector", "points": [{"x": 10, "y": 10}, {"x": 110, "y": 10}, "junk"], "stroke": {"width": 4}})",
       R"({"x": 10, "y": 10, "width": 100, "height": 4})"},
      {R"({"type": "vector", "points": [{"x": 10, "y": 10}, {"x": 110, "y": 10}], "stroke": {"width": -3}})",
       R"({"x": 10, "y": 10, "width": 100, "height": 1})"},
      {R"({"type": "vector", "points": [{"x": "a", "y": 1}], "size": {"width": 20, "height": 10}})", "null"},
  };
  for (const auto& [element, expected] : cases) {
    auto box = element_local_box(J(element));
    EXPECT_EQ(box ? box_json(*box) : Json(), J(expected)) << element;
  }
}

TEST(DeckStoreGeometry, ComponentBoxIsPositionPlusContentExtent) {
  // The extent is the furthest edge on each axis, and the two may come from different elements:
  // width is max(100 + 200, 0 + 50) = 300 and height is max(50 + 100, 0 + 300) = 300. The text
  // without a size and the junk entry are skipped.
  EXPECT_EQ(box_of(J(R"({"position": {"x": 10, "y": 20}, "elements": [
                 {"type": "text", "position": {"x": 100, "y": 50}, "size": {"width": 200, "height": 100}},
                 {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 50, "height": 300}},
                 {"type": "text"}, "junk"]})")),
            J(R"({"x": 10, "y": 20, "width": 300, "height": 300})"));
  // Elements that lie left of and above the origin still give a size of at least 1 x 1.
  EXPECT_EQ(box_of(J(R"({"position": {"x": 0, "y": 0}, "elements": [
                 {"type": "text", "position": {"x": -50, "y": -50}, "size": {"width": 10, "height": 10}}]})")),
            J(R"({"x": 0, "y": 0, "width": 1, "height": 1})"));
  EXPECT_EQ(box_of(J(R"({"position": {"x": 0}, "elements": [{"type": "text", "size": {"width": 1, "height": 1}}]})")),
            Json());
  EXPECT_EQ(box_of(J(R"({"position": {"x": 0, "y": 0}, "elements": [{"type": "text"}]})")), Json());
  // A component without a position has no box, unlike an element, whose missing position counts as
  // (0, 0).
  EXPECT_EQ(box_of(J(R"({"elements": [{"type": "text", "size": {"width": 1, "height": 1}}]})")), Json());
}

TEST(DeckStoreGeometry, ScalingMovesResizesAndScalesFontsOnce) {
  // The group reaches furthest, to 200 + 200 = 400 by 100 + 100 = 200, which sets the content
  // extent the target is divided by.
  Json component = J(R"({"id": "c", "position": {"x": 40, "y": 30}, "elements": [
      {"type": "text", "position": {"x": 0, "y": 0, "z": 3}, "size": {"width": 200, "height": 100},
       "font": {"size": 20, "letter_spacing": 1.5, "family": "Inter"},
       "runs": [{"text": "a", "font": {"size": 30, "letterSpacing": 2}}], "padding": 8},
      {"type": "group", "position": {"x": 200, "y": 100}, "size": {"width": 200, "height": 100},
       "font": {"size": 50},
       "children": [{"type": "text", "position": {"x": 10, "y": 10}, "size": {"width": 50, "height": 20},
                     "font": {"size": 10}}]},
      {"type": "vector", "points": [{"x": 0, "y": 0, "tag": 1}, {"x": 100, "y": 50}, {"x": "bad", "y": 1}],
       "stroke": {"width": 3}},
      {"type": "table", "position": {"x": 0, "y": 100}, "size": {"width": 100, "height": 100},
       "font": {"size": 400},
       "rows": [[{"runs": [{"text": "x", "font": {"size": 12}}]}]]}]})");
  ASSERT_TRUE(scale_component_contents_for_resize(component, J(R"({"width": 800, "height": 400})")));
  const Json& e = component["elements"];
  // Scale 2 x 2 (content 400 x 200), font scale 2.
  EXPECT_EQ(e[0]["position"], J(R"({"x": 0.0, "y": 0.0})"));  // other position keys dropped
  EXPECT_EQ(e[0]["size"], J(R"({"width": 400.0, "height": 200.0})"));
  EXPECT_EQ(e[0]["font"], J(R"({"size": 40.0, "letter_spacing": 3.0, "family": "Inter"})"));
  // Both spellings of letter spacing are scaled, and runs have their own fonts scaled beside the
  // element's.
  EXPECT_EQ(e[0]["runs"][0]["font"], J(R"({"size": 60.0, "letterSpacing": 4.0})"));
  // Padding stays as it is, and so does the stroke width checked below; neither follows the scale.
  EXPECT_EQ(e[0]["padding"], 8);
  // A group's own font is not scaled; its child text is scaled exactly once.
  EXPECT_EQ(e[1]["font"]["size"], 50);
  EXPECT_EQ(e[1]["children"][0]["position"], J(R"({"x": 20.0, "y": 20.0})"));
  EXPECT_EQ(e[1]["children"][0]["font"]["size"], 20.0);
  // Points keep their extra keys, whereas positions lose theirs. A point with a coordinate that is
  // no number is left alone.
  EXPECT_EQ(e[2]["points"], J(R"([{"x": 0.0, "y": 0.0, "tag": 1}, {"x": 200.0, "y": 100.0}, {"x": "bad", "y": 1}])"));
  EXPECT_EQ(e[2]["stroke"]["width"], 3);
  // Doubling 400 would give 800, so the upper bound applies.
  EXPECT_EQ(e[3]["font"]["size"], 512.0);  // bounded to 512
  EXPECT_EQ(e[3]["rows"][0][0]["runs"][0]["font"]["size"], 24.0);
  // Only the contents are scaled; where the component sits on the stage is left to the caller.
  EXPECT_EQ(component["position"], J(R"({"x": 40, "y": 30})"));
}

TEST(DeckStoreGeometry, ScalingRefusesWhatItCannotMeasure) {
  const Json original = J(R"({"position": {"x": 0, "y": 0}, "elements": [
      {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 1000, "height": 500}, "font": {"size": 9}}]})");
  // The first target is half a unit wider than the content's 1000 x 500 and counts as no resize.
  // The others lack a usable number: a string, a zero and a missing height. A refusal must leave
  // the component untouched.
  for (const char* target : {R"({"width": 1000.5, "height": 500})", R"({"width": "2000", "height": 500})",
                             R"({"width": 0, "height": 500})", R"({"height": 500})"}) {
    Json component = original;
    EXPECT_FALSE(scale_component_contents_for_resize(component, J(target))) << target;
    EXPECT_EQ(component, original) << target;
  }
  Json empty = J(R"({"position": {"x": 0, "y": 0}, "elements": []})");
  EXPECT_FALSE(scale_component_contents_for_resize(empty, J(R"({"width": 10, "height": 10})")));
  // Font sizes are rounded to two decimals and never fall below 1.
  Json component = original;
  // The scale is 10 / 1000 = 0.01 on both axes, so the font would shrink from 9 to 0.09 and is
  // raised to 1.
  ASSERT_TRUE(scale_component_contents_for_resize(component, J(R"({"width": 10, "height": 5})")));
  EXPECT_EQ(component["elements"][0]["font"]["size"], 1.0);
  component = original;
  // With unequal scales the font follows the square root of their product, here 0.333 x 1, giving
  // about 5.193 before rounding.
  ASSERT_TRUE(scale_component_contents_for_resize(component, J(R"({"width": 333, "height": 500})")));
  EXPECT_DOUBLE_EQ(component["elements"][0]["font"]["size"].get<double>(), 5.19);  // 9 * sqrt(0.333)
}

TEST(DeckStoreGeometry, FitToStage) {
  // Moved back onto the stage; integer input stays integer.
  Json moved = J(R"({"position": {"x": 1200, "y": 700, "z": 1}, "elements": [
      {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 400, "height": 200}}]})");
  // The far edges would be at 1600 and 900, so the position becomes 1280 - 400 = 880 and 720 - 200
  // = 520. The extra z key is dropped.
  fit_component_to_stage(moved);
  EXPECT_EQ(moved["position"], J(R"({"x": 880, "y": 520})"));

  Json negative = J(R"({"position": {"x": -30, "y": 100}, "elements": [
      {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 400, "height": 200}}]})");
  // Just the axis that leaves the stage is corrected; y stays 100, as 100 + 200 is within 720.
  fit_component_to_stage(negative);
  EXPECT_EQ(negative["position"], J(R"({"x": 0, "y": 100})"));

  // Too wide: scaled to the stage width and placed at the left edge.
  Json wide = J(R"({"position": {"x": 50, "y": 100}, "elements": [
      {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 2560, "height": 720}, "font": {"size": 40}}]})");
  // The factor is 1280 / 2560 = 0.5 on both axes, which keeps the proportions: 720 becomes 360 and
  // the font goes from 40 to 20. After that y can stay, since 100 + 360 still fits.
  fit_component_to_stage(wide);
  EXPECT_EQ(wide["elements"][0]["size"], J(R"({"width": 1280.0, "height": 360.0})"));
  EXPECT_EQ(wide["elements"][0]["font"]["size"], 20.0);
  EXPECT_EQ(wide["position"]["x"].get<double>(), 0.0);
  EXPECT_EQ(wide["position"]["y"].get<double>(), 100.0);

  // Nothing to measure, or no position object: left alone.
  for (const char* text : {R"({"position": {"x": 5000, "y": 0}, "elements": []})",
                           R"({"elements": [{"type": "text", "size": {"width": 10, "height": 10}}]})"}) {
    Json component = J(text);
    fit_component_to_stage(component);
    EXPECT_EQ(component, J(text));
  }
}

TEST(DeckStoreGeometry, DefaultBoxesOfInsertedChartsAndTables) {
  Json chart = J(R"({"position": {"x": 900, "y": 600}, "elements": [
      {"type": "chart", "position": {"x": 40, "y": 40}},
      {"type": "chart", "position": {"x": 5, "y": 5}, "size": {"width": 500, "height": 300}},
      {"type": "table", "size": {"width": 10, "height": 10}}]})");
  // The first element decides that this is a chart block, so the table in it is not resized. A
  // chart without a size gets the default box and is moved to the component origin.
  normalize_added_visual_block(chart);
  EXPECT_EQ(chart["elements"][0]["position"], J(R"({"x": 0, "y": 0})"));
  EXPECT_EQ(chart["elements"][0]["size"], J(R"({"width": 1024, "height": 460})"));
  EXPECT_EQ(chart["elements"][1]["position"], J(R"({"x": 5, "y": 5})"));  // large enough: kept
  EXPECT_EQ(chart["elements"][2]["size"], J(R"({"width": 10, "height": 10})"));  // the kind is chart
  // x leaves equal margins, (1280 - 1024) / 2 = 128. y is not centred: it is 108 for charts and
  // 120 for tables.
  EXPECT_EQ(chart["position"], J(R"({"x": 128, "y": 108})"));

  Json table = J(R"({"position": {"x": 900, "y": 600}, "elements": [
      {"type": "table", "size": {"width": 1000, "height": 100}}]})");
  normalize_added_visual_block(table);
  // The width of 1000 was fine, but the height of 100 is too small, and then both are replaced.
  EXPECT_EQ(table["elements"][0]["size"], J(R"({"width": 1024, "height": 410})"));
  EXPECT_EQ(table["position"], J(R"({"x": 128, "y": 120})"));

  // A table of 420 x 160 is already large enough, and a text block is neither kind. Their
  // positions stay too, even though 900 + 420 runs past the stage; bringing them back is the job
  // of fit_component_to_stage.
  const char* untouched[] = {
      R"({"position": {"x": 900, "y": 600}, "elements": [{"type": "table", "size": {"width": 420, "height": 160}}]})",
      R"({"position": {"x": 900, "y": 600}, "elements": [{"type": "text"}]})",
  };
  for (const char* text : untouched) {
    Json component = J(text);
    normalize_added_visual_block(component);
    EXPECT_EQ(component, J(text));
  }
}

TEST(DeckStoreComponents, UniqueIdsAndLookup) {
  const Json components = J(R"([{"id": "card_title"}, {"id": "card_title_2"}, {"id": ""}, "junk", {"id": 7}])");
  // The wish is reduced to "card_title"; that and "card_title_2" are taken, so the count goes on
  // to 3.
  EXPECT_EQ(unique_ui_component_id("  Card Title! ", components), "card_title_3");
  EXPECT_EQ(unique_ui_component_id("Chart", components), "chart");
  // Nothing usable is left of "!!!", so the fallback name is used.
  EXPECT_EQ(unique_ui_component_id("!!!", components), "component");
  // The number 7 in the list counts as taken when an id is made, although find_ui_component does
  // not match a numeric id to its text.
  EXPECT_EQ(unique_ui_component_id("7", components), "7_2");
  const std::string long_base(100, 'a');
  const Json taken = Json::array({Json{{"id", std::string(80, 'a')}}});
  // Ids are held to 80 characters including the suffix, so the base is cut to 78 to make room for
  // "_2".
  EXPECT_EQ(unique_ui_component_id(long_base, taken), std::string(78, 'a') + "_2");

  Json list = J(R"(["junk", {"id": 3}, {"id": "x", "n": 1}, {"id": "x", "n": 2}])");
  auto found = find_ui_component(list, "x");
  ASSERT_TRUE(found);
  // The index counts entries that are no components, so it can be used on the list directly. Of
  // two equal ids the first is found.
  EXPECT_EQ(found->index, 2u);
  EXPECT_EQ((*found->component)["n"], 1);
  EXPECT_FALSE(find_ui_component(list, "3"));
  Json not_a_list = J(R"({"id": "x"})");
  EXPECT_FALSE(find_ui_component(not_a_list, "x"));
}

}  // namespace
}  // namespace qv::chat
