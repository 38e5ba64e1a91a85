/*
 * Runs the add, update and delete operations for slide components against a deck in a database and
 * checks both what they answer and what they store. The table tests compare the returned JSON
 * envelope for each call, first for calls that change nothing and then for successful ones. The
 * remaining tests create a deck, apply one or more operations and read the stored layout back,
 * because positions, layers and scaled contents are not all visible in the answer. Components are
 * listed from back to front, so an index in the stored list is also a layer.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat_test_support.hpp"
#include "deck_fixture.hpp"

namespace qv::chat::testing {
namespace {

// The fixture's subclass gives these tests a suite name of their own, and as they are TEST_P cases
// they need the instantiation below to run at all.
class DeckComponentOperations : public DeckStoreDbTest {};
QV_INSTANTIATE_ENGINES(DeckComponentOperations);

// Two kinds of outcome are kept apart. A request that is valid but finds nothing to act on answers
// ok true with updated, added or deleted set to false; a request that cannot be carried out
// answers ok false with an error.
TEST_P(DeckComponentOperations, RefusalsAndFailuresLeaveTheSlideUnchanged) {
  // Each row has a label, the operation, its arguments and the expected envelope. Component a
  // measures 200x100, so a resize to 200.05x100.05 counts as no change, and a negative size is
  // ignored. In the group of one, the blank id is dropped and the repeated a counts once. Action
  // names are accepted in camel case and reported with hyphens. The index -4 is raised to 0, hence
  // slide 1. The chart row passes nullptr, so it pins no exact envelope here.
  expect_operation_cases(*this, {
      {"slide out of range", "update_slide_ui_component", R"({"index": 9, "component_id": "a"})",
       R"({"ok": true, "result": {"updated": false, "message": "No slide found at index 9."}})"},
      {"slide without a tree", "add_slide_ui_component", R"({"index": 1, "component": {"elements": [{}]}})",
       R"({"ok": true, "result": {"added": false, "message": "This slide has no editable ui layout; use saveSlide instead."}})"},
      {"unknown component", "update_slide_ui_component", R"({"index": 0, "component_id": "zz", "position": {"x": 1, "y": 1}})",
       R"({"ok": true, "result": {"updated": false, "index": 0, "slide_number": 1, "message": "Component 'zz' was not found."}})"},
      {"nothing to change", "update_slide_ui_component", R"({"index": 0, "component_id": "a"})",
       R"({"ok": false, "error": "No component geometry update was provided."})"},
      {"resize within rounding", "update_slide_ui_component",
       R"({"index": 0, "component_id": "a", "size": {"width": 200.05, "height": 100.05}})",
       R"({"ok": false, "error": "No component geometry update was provided."})"},
      {"negative size", "update_slide_ui_component",
       R"({"index": 0, "component_id": "a", "size": {"width": -200, "height": 100}})",
       R"({"ok": false, "error": "No component geometry update was provided."})"},
      {"replacement without elements", "update_slide_ui_component",
       R"({"index": 0, "component_id": "a", "replacement_component": {"id": "x"}})",
       R"({"ok": false, "error": "replacement component must include elements."})"},
      {"group of one", "update_slide_ui_component",
       R"({"index": 0, "component_id": "a", "action": "group", "component_ids": ["a", ""]})",
       R"({"ok": false, "error": "Grouping requires at least two component ids."})"},
      {"group with a missing id", "update_slide_ui_component",
       R"({"index": 0, "component_id": "a", "action": "group", "component_ids": ["b", "m1", "m2"]})",
       R"({"ok": false, "error": "Component(s) not found: m1, m2"})"},
      {"ungroup a single text", "update_slide_ui_component", R"({"index": 0, "component_id": "b", "action": "ungroup"})",
       R"({"ok": false, "error": "Component does not contain safely separable elements."})"},
      {"front-most forward", "update_slide_ui_component",
       R"({"index": 0, "component_id": "Title Card", "action": "bringForward"})",
       R"({"ok": true, "result": {"updated": false, "index": 0, "slide_number": 1, "action": "bring-forward",
           "component_id": "Title Card", "message": "Component 'Title Card' is already at that layer."}})"},
      {"back-most backward", "update_slide_ui_component", R"({"index": 0, "component_id": "a", "action": "send-backward"})",
       R"({"ok": true, "result": {"updated": false, "index": 0, "slide_number": 1, "action": "send-backward",
           "component_id": "a", "message": "Component 'a' is already at that layer."}})"},
      {"add a non-object", "add_slide_ui_component", R"({"index": 0, "component": [1]})",
       R"({"ok": false, "error": "component must be a JSON object."})"},
      {"add without elements", "add_slide_ui_component", R"({"index": 0, "component": {"elements": []}})",
       R"({"ok": false, "error": "component.elements must be a non-empty list."})"},
      {"add a chart without data", "add_slide_ui_component",
       R"({"index": 0, "component": {"elements": [{"type": "chart", "decorative": false}]}})", nullptr},
      {"delete unknown", "delete_slide_ui_component", R"({"index": -4, "component_id": "zz"})",
       R"({"ok": true, "result": {"deleted": false, "index": 0, "slide_number": 1, "message": "Component 'zz' was not found on slide 1."}})"},
  });
}

// The answer names the component by the id it has after the operation, which matters for a
// duplicate or an added component because later calls must use that id.
TEST_P(DeckComponentOperations, SuccessMessages) {
  // Slide numbers are the index plus one. The deck starts with three components, so bringing a to
  // the front gives index 2 and adding one gives index 3. The added component asks for the id a,
  // which is taken; as the fourth on the slide it becomes a_4, not a_2. Grouping lists the
  // addressed component first even though the arguments name just b, and a duplicate's id is the
  // normalised source id with _copy.
  expect_operation_cases(*this, {
      {"move", "update_slide_ui_component", R"({"index": 0, "component_id": "a", "position": {"x": 5, "y": 6}})",
       R"({"ok": true, "result": {"updated": true, "index": 0, "slide_number": 1, "component_id": "a",
           "position": {"x": 5.0, "y": 6.0}, "box": {"x": 5.0, "y": 6.0, "width": 200, "height": 100},
           "message": "Updated component 'a' on slide 1."}})"},
      {"group", "update_slide_ui_component", R"({"index": 0, "component_id": "a", "action": "group", "component_ids": ["b"]})",
       R"({"ok": true, "result": {"updated": true, "index": 0, "slide_number": 1, "action": "grouped", "component_id": "a",
           "grouped_component_ids": ["a", "b"], "message": "Grouped 2 components on slide 1."}})"},
      {"duplicate", "update_slide_ui_component", R"({"index": 0, "component_id": "Title Card", "action": "duplicate"})",
       R"({"ok": true, "result": {"updated": true, "index": 0, "slide_number": 1, "action": "duplicated",
           "component_id": "title_card_copy", "source_component_id": "Title Card",
           "message": "Duplicated component 'Title Card' on slide 1."}})"},
      {"to front", "update_slide_ui_component", R"({"index": 0, "component_id": "a", "action": "bringToFront"})",
       R"({"ok": true, "result": {"updated": true, "index": 0, "slide_number": 1, "action": "bring-to-front",
           "component_id": "a", "component_index": 2, "message": "Reordered component 'a' on slide 1."}})"},
      {"add with a used id", "add_slide_ui_component",
       R"({"index": 0, "component": {"id": "a", "position": {"x": 0, "y": 0},
           "elements": [{"type": "text", "decorative": false, "text": "x", "size": {"width": 10, "height": 10}}]}})",
       R"({"ok": true, "result": {"added": true, "index": 0, "slide_number": 1, "component_id": "a_4",
           "component_index": 3, "message": "Added component 'a_4' to slide 1."}})"},
      {"delete", "delete_slide_ui_component", R"({"index": 0, "component_id": "b"})",
       R"({"ok": true, "result": {"deleted": true, "index": 0, "slide_number": 1, "component_id": "b",
           "message": "Deleted component 'b' from slide 1."}})"},
  });
}

TEST_P(DeckComponentOperations, GroupingKeepsEveryElementWhereItWasOnTheStage) {
  const std::string deck = make_deck();
  // The addressed component a need not be repeated in component_ids; it is part of the group and
  // gives it its id.
  apply(deck, "update_slide_ui_component", R"({"index": 0, "component_id": "a", "action": "group", "component_ids": ["b"]})");
  const Json ui = stored_ui(deck, 0);
  // Three components become two, and the group takes the place of a at the back of the list.
  ASSERT_EQ(ui["components"].size(), 2u);
  const Json& group = ui["components"][0];
  EXPECT_EQ(group["id"], "a");
  EXPECT_EQ(group["description"], "Grouped component");
  // The group starts at (100, 100), the top left of its members, so a's element keeps the offset
  // (0, 0).
  EXPECT_EQ(group["position"], J(R"({"x": 100, "y": 100})"));
  EXPECT_EQ(group["elements"][0]["position"], J(R"({"x": 0, "y": 0})"));
  // Component b sits at (400, 300), which is (300, 200) from the group's corner. Its element had a
  // further offset of (10, 10), giving (310, 210), so on the stage it stays at (410, 310).
  EXPECT_EQ(group["elements"][1]["position"], J(R"({"x": 310, "y": 210})"));

  // A vector's geometry is its points: grouping shifts them by its component's offset.
  const std::string vectors = make_deck();
  // A fresh deck is used, since a was already merged with b in the first one. The new component
  // lies at (300, 200), so its offset from the group is (200, 100).
  apply(vectors, "add_slide_ui_component", R"({"index": 0, "component": {"id": "v", "position": {"x": 300, "y": 200},
      "elements": [{"type": "vector", "shape": "polygon", "points": [{"x": 0, "y": 0}, {"x": 50, "y": 20}]}]}})");
  apply(vectors, "update_slide_ui_component", R"({"index": 0, "component_id": "a", "action": "group", "component_ids": ["v"]})");
  const Json grouped = stored_ui(vectors, 0)["components"][0];
  // Component a contributes one element, so the vector is the second. Its last point moves from
  // (50, 20) to (250, 120).
  EXPECT_EQ(grouped["elements"][1]["points"], J(R"([{"x": 200, "y": 100}, {"x": 250, "y": 120}])"));
  // With the offset already in the points, a stored position would give the vector a second place
  // that could disagree with the first.
  EXPECT_FALSE(grouped["elements"][1].contains("position"));
}

TEST_P(DeckComponentOperations, DuplicatesOffsetAndNumberTheirIds) {
  const std::string deck = make_deck();
  const char* dup = R"({"index": 0, "component_id": "Title Card", "action": "duplicate"})";
  apply(deck, "update_slide_ui_component", dup);
  // The first copy holds title_card_copy, so the second call has to number its id.
  EXPECT_EQ(apply(deck, "update_slide_ui_component", dup)["result"]["component_id"], "title_card_copy_2");
  // The source is at index 2. The second copy is inserted directly after it at 3 and pushes the
  // first copy to 4.
  const Json ui = stored_ui(deck, 0);
  // Each copy sits right after the source, 16 px right and down, not fitted to the stage.
  EXPECT_EQ(ui["components"][3]["id"], "title_card_copy_2");
  EXPECT_EQ(ui["components"][4]["id"], "title_card_copy");
  // Taking away the offset of 16 gives the source's position, (600, 50).
  EXPECT_EQ(ui["components"][4]["position"], J(R"({"x": 616, "y": 66})"));
}

TEST_P(DeckComponentOperations, ResizeScalesContentsAndFontsWithoutStoringASize) {
  const std::string deck = make_deck();
  // Going from 200x100 to 100x50 is a factor of 0.5 on both axes.
  apply(deck, "update_slide_ui_component", R"({"index": 0, "component_id": "a", "size": {"width": 100, "height": 50}})");
  const Json a = stored_ui(deck, 0)["components"][0];
  // A component's extent follows from its elements, so the resize is written into them. A size
  // stored here as well could drift away from the contents.
  EXPECT_FALSE(a.contains("size"));
  EXPECT_EQ(a["elements"][0]["size"], J(R"({"width": 100.0, "height": 50.0})"));
  // Fonts are scaled with the box, otherwise the text would no longer fit the smaller element;
  // 10.0 is half of 20.
  EXPECT_EQ(a["elements"][0]["runs"][0]["font"]["size"], 10.0);
}

TEST_P(DeckComponentOperations, InsertedChartsGetTheDefaultBoxAndReplacementsKeepTheirPlace) {
  const std::string deck = make_deck();
  // The chart asks for 300x400 at the origin, which the default box is expected to override.
  const Json added = apply(deck, "add_slide_ui_component", R"({"index": 0, "component": {"id": "c", "position": {"x": 0, "y": 0},
      "elements": [{"type": "chart", "decorative": false, "size": {"width": 300, "height": 400},
                    "categories": ["a"], "series": [{"name": "s", "values": [1]}]}]}})");
  // This has to hold before the next read, because index 3 exists only if the chart was really
  // added; the envelope is printed on failure.
  ASSERT_TRUE(added["result"]["added"].get<bool>()) << added;
  const Json c = stored_ui(deck, 0)["components"][3];
  // The default place goes on the component and the default size on the chart element, so neither
  // the requested position nor the requested size remains.
  EXPECT_EQ(c["position"], J(R"({"x": 128, "y": 108})"));
  EXPECT_EQ(c["elements"][0]["size"], J(R"({"width": 1024, "height": 460})"));

  // The replacement brings no id, description or position, so those must come from the old b. This
  // keeps the id valid for later calls and the new content in the same spot.
  apply(deck, "update_slide_ui_component", R"({"index": 0, "component_id": "b",
      "replacement_component": {"elements": [{"type": "text", "decorative": false, "text": "New",
                                              "position": {"x": 0, "y": 0}, "size": {"width": 50, "height": 20}}]}})");
  const Json b = stored_ui(deck, 0)["components"][1];
  EXPECT_EQ(b["id"], "b");
  EXPECT_EQ(b["description"], "Second");
  EXPECT_EQ(b["position"], J(R"({"x": 400, "y": 300})"));
  // Plain text is stored as a list of runs, so the single string comes back as one run.
  EXPECT_EQ(b["elements"][0]["runs"], J(R"([{"text": "New"}])"));
}

// The column count comes from the arguments and may be far larger than the number of children. The
// work has to follow the two children; building a width for each of a billion columns would
// exhaust time or memory.
TEST_P(DeckComponentOperations, UngroupingAGridOfHugeColumnCountPlacesOnlyItsChildren) {
  const std::string deck = make_deck();
  apply(deck, "add_slide_ui_component", R"({"index": 0, "component": {"id": "g", "position": {"x": 0, "y": 0},
      "elements": [{"type": "grid", "columns": 1000000000, "min_children": 0, "max_children": 9,
                    "position": {"x": 0, "y": 0}, "size": {"width": 1000, "height": 100}, "children": [
        {"type": "text", "decorative": false, "text": "one"}, {"type": "text", "decorative": false, "text": "two"}]}]}})");
  // The children have no boxes of their own, so the split must compute them from the grid, which
  // is where the column count comes into play.
  const Json out = apply(deck, "update_slide_ui_component", R"({"index": 0, "component_id": "g", "action": "ungroup"})");
  ASSERT_TRUE(out["ok"].get<bool>()) << out;
  EXPECT_EQ(out["result"]["created_component_ids"].size(), 2u);
  // Three original components plus the grid make four; the grid is then replaced by its two
  // children, which gives five.
  EXPECT_EQ(stored_ui(deck, 0)["components"].size(), 5u);
}

}  // namespace
}  // namespace qv::chat::testing
