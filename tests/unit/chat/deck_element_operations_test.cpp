/*
 * Applies the update, add and delete element operations by name to a stored fixture deck, then
 * checks the reply and the slide tree read back from the database. The first two tests are tables
 * handed to expect_operation_cases, which gives each case its own deck. The other TEST_P tests
 * make one deck and apply one or more operations to it, so later paths depend on what earlier
 * calls added. The ElementTreeSteps tests need no database and call the tree functions directly on
 * JSON values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_services.hpp"
#include "chat/deck_store/element_operations.hpp"
#include "chat_test_support.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "deck_fixture.hpp"

namespace qv::chat::testing {
namespace {

// TEST_P takes this class name as its suite name, so the empty subclass gives these tests their
// own suite over the shared fixture. The macro below must name the same class, because a
// parameterized test runs only once its suite is instantiated.
class DeckElementOperations : public DeckStoreDbTest {};
QV_INSTANTIATE_ENGINES(DeckElementOperations);

// Two kinds of refusal appear. Bad arguments and update paths that do not resolve give ok false
// with an error. A missing slide, a slide without a tree, an unknown component or a delete path
// that removes nothing gives ok true with a false flag. Index -3 gets as far as the check for
// missing content, so it is not out of range as 7 is on a deck of three slides. A nullptr
// expectation asks only for ok false, as for the 23 digit path index.
TEST_P(DeckElementOperations, RefusalsAndFailuresLeaveTheSlideUnchanged) {
  expect_operation_cases(*this, {
      {"negative index names slide 0", "update_slide_ui_element",
       R"({"index": -3, "element_path": "components[0].elements[0]"})",
       R"({"ok": false, "error": "No element content or geometry update was provided."})"},
      {"slide out of range", "delete_slide_ui_element", R"({"index": 7, "element_path": "components[0].elements[0]"})",
       R"({"ok": true, "result": {"deleted": false, "message": "No slide found at index 7."}})"},
      {"slide without a tree", "update_slide_ui_element", R"({"index": 1, "element_path": "components[0].elements[0]", "text": "x"})",
       R"({"ok": true, "result": {"updated": false, "message": "This slide has no editable ui layout; use saveSlide instead."}})"},
      {"path past the end", "update_slide_ui_element", R"({"index": 0, "element_path": "components[9].elements[0]", "text": "x"})",
       R"({"ok": false, "error": "Invalid element path index: components[9]"})"},
      {"path naming nothing", "update_slide_ui_element", R"({"index": 0, "element_path": "widgets[0]", "text": "x"})",
       R"({"ok": false, "error": "Invalid element path segment: widgets[0]"})"},
      {"huge path index", "update_slide_ui_element",
       R"({"index": 0, "element_path": "components[99999999999999999999999].elements[0]", "text": "x"})", nullptr},
      {"patch type not text", "update_slide_ui_element",
       R"({"index": 0, "element_path": "components[0].elements[0]", "element_patch": {"type": null}})",
       R"({"ok": false, "error": "element.type must be a string when provided."})"},
      {"text too long for its limit", "update_slide_ui_element",
       R"({"index": 0, "element_path": "components[0].elements[0]", "element_patch": {"max_length": 3}, "text": "long text"})",
       nullptr},
      {"chart without a series shape", "update_slide_ui_element",
       R"({"index": 0, "element_path": "components[2].elements[0]", "chart": {"chart_type": "pie",
           "series": [{"name": "a", "values": [1, 2]}, {"name": "b", "values": [3, 4]}]}})",
       R"({"ok": false, "error": "Pie and donut charts support exactly one series."})"},
      {"add to an unknown component", "add_slide_ui_element",
       R"({"index": 0, "component_id": "zz", "element": {"type": "text", "decorative": false, "text": "x"}})",
       R"({"ok": true, "result": {"added": false, "message": "Component 'zz' was not found."}})"},
      {"add a non-object", "add_slide_ui_element", R"({"index": 0, "element": "text"})",
       R"({"ok": false, "error": "element must be a JSON object."})"},
      {"delete a whole component", "delete_slide_ui_element", R"({"index": 0, "element_path": "components[0]"})",
       R"({"ok": true, "result": {"deleted": false, "message": "Could not delete element at 'components[0]'. Only indexed elements[] / children[] entries can be removed; to remove a whole component use deleteComponent."}})"},
      {"delete through a missing child", "delete_slide_ui_element",
       R"({"index": 0, "element_path": "components[0].elements[0].child.children[0]"})",
       R"({"ok": true, "result": {"deleted": false, "message": "Could not delete element at 'components[0].elements[0].child.children[0]'. Only indexed elements[] / children[] entries can be removed; to remove a whole component use deleteComponent."}})"},
      {"delete past the end", "delete_slide_ui_element", R"({"index": 0, "element_path": "components[0].elements[1]"})",
       R"({"ok": true, "result": {"deleted": false, "message": "Could not delete element at 'components[0].elements[1]'. Only indexed elements[] / children[] entries can be removed; to remove a whole component use deleteComponent."}})"},
  });
}

// An insert_index of 99 is past the end of component a, which holds one element, so the new one
// lands at elements[1]. An element added without a component_id gets its own component after the
// fixture's three, hence components[3], and without a name that component's id is the element
// type. In replies index counts from 0 and slide_number from 1. The 1.0 in the geometry case would
// match 1 too, since nlohmann json compares numbers by value.
TEST_P(DeckElementOperations, SuccessMessages) {
  expect_operation_cases(*this, {
      {"text", "update_slide_ui_element", R"({"index": 0, "element_path": "components[0].elements[0]", "text": "New"})",
       R"({"ok": true, "result": {"updated": true, "index": 0, "slide_number": 1, "component_id": "a",
           "element_path": "components[0].elements[0]", "element_type": "text", "position": {"x": 0, "y": 0},
           "size": {"width": 200, "height": 100}, "message": "Updated text content on slide 1."}})"},
      {"geometry only", "update_slide_ui_element",
       R"({"index": 0, "element_path": "components[1].elements[0]", "position": {"x": 1, "y": 2}})",
       R"({"ok": true, "result": {"updated": true, "index": 0, "slide_number": 1, "component_id": "b",
           "element_path": "components[1].elements[0]", "element_type": "text", "position": {"x": 1.0, "y": 2.0},
           "size": {"width": 100, "height": 50}, "message": "Updated text content on slide 1."}})"},
      {"add to a component", "add_slide_ui_element",
       R"({"index": 0, "component_id": "a", "insert_index": 99, "element": {"type": "text", "decorative": false, "text": "x"}})",
       R"({"ok": true, "result": {"added": true, "index": 0, "slide_number": 1, "component_id": "a",
           "element_path": "components[0].elements[1]", "message": "Added element on slide 1."}})"},
      {"add alone", "add_slide_ui_element", R"({"index": 0, "element": {"type": "text", "decorative": false, "text": "x"}})",
       R"({"ok": true, "result": {"added": true, "index": 0, "slide_number": 1, "component_id": "text",
           "element_path": "components[3].elements[0]", "message": "Added element on slide 1."}})"},
      {"delete", "delete_slide_ui_element", R"({"index": 0, "element_path": "components[1].elements[0]"})",
       R"({"ok": true, "result": {"deleted": true, "index": 0, "slide_number": 1, "component_id": "b",
           "element_path": "components[1].elements[0]", "message": "Deleted element 'components[1].elements[0]' on slide 1."}})"},
  });
}

// An element holds its text both in `text` and in its runs, so an update has to write both. The
// heading starts with size 20 on its run alone; the patch to 30 must replace that value and also
// appear on the element, or the run would keep the old size.
TEST_P(DeckElementOperations, TextAndFontPatchesReachTheRuns) {
  const std::string deck = make_deck();
  apply(deck, "update_slide_ui_element",
        R"({"index": 0, "element_path": "components[0].elements[0]", "text": "Fresh", "element_patch": {"font": {"size": 30}}})");
  // The tree is read through a new store, so the checks see the stored row and not the reply.
  const Json e = stored_ui(deck, 0)["components"][0]["elements"][0];
  EXPECT_EQ(e["text"], "Fresh");
  EXPECT_EQ(e["runs"][0]["text"], "Fresh");
  EXPECT_EQ(e["runs"][0]["font"]["size"], 30);
  EXPECT_EQ(e["font"]["size"], 30);
}

// A delimiter pair is dropped only when something stands between its halves: $$x^2$$ becomes x^2,
// while $$ and $$$$ hold no content and are stored as they are. Outer spaces do not count, so the
// padded \[a+b\] gives a+b, and text made of spaces alone is empty and refused.
TEST_P(DeckElementOperations, MathTextLosesItsDelimitersOnlyWhenLongerThanThem) {
  const std::string deck = make_deck();
  // The new element follows the heading in component a, which is why the updates below use
  // elements[1].
  apply(deck, "add_slide_ui_element",
        R"({"index": 0, "component_id": "a", "element": {"type": "math", "latex": "y", "position": {"x": 0, "y": 0}}})");
  struct Case {
    const char* text;
    const char* latex;  // nullptr: refused
  } cases[] = {{"$$x^2$$", "x^2"}, {"  \\[a+b\\]  ", "a+b"}, {"$$", "$$"}, {"$$$$", "$$$$"}, {"   ", nullptr}};
  // The cases share one element, and each accepted one overwrites the latex left by the case
  // before it, so an expected value cannot pass as a leftover.
  for (const auto& c : cases) {
    const Json out = apply(deck, "update_slide_ui_element",
                           Json{{"index", 0}, {"element_path", "components[0].elements[1]"}, {"text", c.text}}.dump());
    // A refused case has no new latex to compare, so only its message is checked.
    if (!c.latex) {
      EXPECT_EQ(out["error"], "Math expressions cannot be empty.") << c.text;
      continue;
    }
    EXPECT_TRUE(out["ok"].get<bool>()) << c.text << out;
    EXPECT_EQ(stored_ui(deck, 0)["components"][0]["elements"][1]["latex"], c.latex) << c.text;
  }
}

// The is_icon flag picks the route for a text update: false sends the text to image generation as
// a prompt, true sends it to icon search as a query. A text that is already a URL skips generation
// and becomes the image data itself.
TEST_P(DeckElementOperations, ImagePromptsGoThroughTheImageServiceAndIconQueriesThroughIconSearch) {
  const std::string deck = make_deck();
  // Both additions go after the heading, so the image is elements[1] and the icon elements[2] in
  // every update below.
  apply(deck, "add_slide_ui_element", R"({"index": 0, "component_id": "a", "element": {"type": "image", "decorative": false,
      "is_icon": false, "data": "https://x.test/old.png", "position": {"x": 0, "y": 0}, "size": {"width": 10, "height": 10}}})");
  apply(deck, "add_slide_ui_element", R"({"index": 0, "component_id": "a", "element": {"type": "image", "decorative": false,
      "is_icon": true, "data": "https://x.test/old.svg", "position": {"x": 0, "y": 0}, "size": {"width": 10, "height": 10}}})");
  const auto update = [&](const char* path, const char* text) {
    return apply(deck, "update_slide_ui_element", Json{{"index", 0}, {"element_path", path}, {"text", text}}.dump());
  };
  // Off by default: the placeholder image, the placeholder icon.
  update("components[0].elements[1]", "  a red fox ");
  update("components[0].elements[2]", "rocket");
  Json a = stored_ui(deck, 0)["components"][0];
  EXPECT_EQ(a["elements"][1]["data"], "/static/images/placeholder.jpg");
  // The prompt is kept on the element without its outer spaces.
  EXPECT_EQ(a["elements"][1]["prompt"], "a red fox");
  EXPECT_EQ(a["elements"][2]["data"], "/static/icons/placeholder.svg");

  // With services: a written file is stored as an image asset, the icon search sees the deck's
  // icon weight.
  DeckServices services = default_deck_services();
  // Declared before `scoped`, so the string that the search stub captures by reference outlives
  // the services holding that stub.
  std::string weight_seen;
  // The stub only names a path under the images directory and writes no file there. The first
  // member stays empty because the result is given as an asset.
  services.generate_image = [](const std::string& prompt) {
    core::db::ImageAsset asset;
    asset.path = (core::get_images_directory() / (prompt + ".png")).string();
    return GeneratedImage{std::nullopt, asset};
  };
  // The returned path has a fixed light folder whatever weight arrives, so the weight is recorded
  // and checked separately.
  services.search_icons = [&](const std::string& query, int limit, const std::string& weight) {
    weight_seen = weight;
    return std::vector<std::string>{"/static/icons/light/" + query + ".svg"};
  };
  // The stubs answer from here on; the two updates above ran with the default services that SetUp
  // put in place.
  ScopedDeckServices scoped(services);
  update("components[0].elements[1]", "fox");
  update("components[0].elements[2]", "rocket");
  a = stored_ui(deck, 0)["components"][0];
  // rfind with start 0 can match only at the very beginning, which makes this a prefix test. The
  // element must hold an app URL, not the file system path that the stub put in the asset.
  EXPECT_EQ(a["elements"][1]["data"].get<std::string>().rfind("/app_data/images/", 0), 0u) << a;
  EXPECT_EQ(a["elements"][2]["data"], "/static/icons/light/rocket.svg");
  EXPECT_EQ(weight_seen, "light");
  // The assets are listed under the same owner that apply sets while the operation stores them.
  core::OwnerScope owner(owner_, false);
  // Only the fox prompt has left a row; the placeholder updates and the icon search add none.
  EXPECT_EQ(core::db::Table<core::db::ImageAsset>::list(session()).size(), 1u);
  // An asset URL is applied as it stands, with no generation.
  update("components[0].elements[1]", "https://x.test/new.png");
  EXPECT_EQ(stored_ui(deck, 0)["components"][0]["elements"][1]["data"], "https://x.test/new.png");
  EXPECT_EQ(core::db::Table<core::db::ImageAsset>::list(session()).size(), 1u);
}

// A vector stores no position or size, so its box is the smallest and largest coordinates of its
// points. Adding one alone moves the smallest corner, here (500, 300), into the component's
// position and subtracts it from each point, so (600, 400) is stored as (100, 100).
TEST_P(DeckElementOperations, VectorsMoveAndScaleThroughTheirPoints) {
  const std::string deck = make_deck();
  const Json added = apply(deck, "add_slide_ui_element", R"({"index": 0, "element": {"type": "vector", "shape": "polygon",
      "corner_radii": [4, 4, "x"], "points": [{"x": 500, "y": 300}, {"x": 600, "y": 300}, {"x": 600, "y": 400}]}})");
  // An assertion that stops the test, because everything below reads components[3].
  ASSERT_EQ(added["result"]["element_path"], "components[3].elements[0]") << added;
  Json c = stored_ui(deck, 0)["components"][3];
  EXPECT_EQ(c["position"], J(R"({"x": 500, "y": 300})"));
  EXPECT_EQ(c["elements"][0]["points"], J(R"([{"x": 0, "y": 0}, {"x": 100, "y": 0}, {"x": 100, "y": 100}])"));
  EXPECT_FALSE(c["elements"][0].contains("position"));
  EXPECT_FALSE(c["elements"][0].contains("size"));

  apply(deck, "update_slide_ui_element",
        R"({"index": 0, "element_path": "components[3].elements[0]", "position": {"x": 10, "y": 20}, "size": {"width": 50, "height": 200}})");
  c = stored_ui(deck, 0)["components"][3];
  // The old box runs from (0, 0) to (100, 100), so x becomes 10 + x * 50 / 100 and y becomes 20 +
  // y * 200 / 100. The point (100, 100) therefore ends at (60, 220).
  EXPECT_EQ(c["elements"][0]["points"], J(R"([{"x": 10, "y": 20}, {"x": 60, "y": 20}, {"x": 60, "y": 220}])"));
  // The box shrinks by 0.5 across and grows by 2 down; the radii follow the smaller factor, so 4
  // becomes 2.0. An entry that is not a number stays as it was.
  EXPECT_EQ(c["elements"][0]["corner_radii"], J(R"([2.0, 2.0, "x"])"));

}

// The capital V still leads to the vector rules. The single point has text for x, so there is no
// box to move and the call is refused.
TEST(ElementTreeSteps, VectorGeometryNeedsNumericPoints) {
  Json vector = J(R"({"type": "Vector", "points": [{"x": "a", "y": 1}], "position": {"x": 1, "y": 1}})");
  EXPECT_EQ(refusal([&] { update_ui_element_box(vector, J(R"({"x": 0, "y": 0})"), Json()); }),
            "Vector geometry requires at least two numeric points.");
  // With neither a position nor a size there is nothing to change, so the same unusable points
  // give a plain false instead of an error.
  EXPECT_FALSE(update_ui_element_box(vector, Json(), Json()));
  // Any other element takes the box as floats and drops other position keys.
  Json text = J(R"({"type": "text", "position": {"x": 1, "y": 2, "z": 3}})");
  EXPECT_TRUE(update_ui_element_box(text, J(R"({"x": 4, "y": 5})"), J(R"({"width": 6, "height": 7})")));
  EXPECT_EQ(text["position"], J(R"({"x": 4.0, "y": 5.0})"));
  // 4 and 4.0 compare equal in nlohmann json, so the number type needs a check of its own.
  EXPECT_TRUE(text["position"]["x"].is_number_float());
  EXPECT_EQ(text["size"], J(R"({"width": 6.0, "height": 7.0})"));
}

// Each add without a component_id appends one component, so the indexes run 3, 4, 5 within this
// deck. The component carries the place on the slide while its element sits at (0, 0) inside it.
// Without a size, a text gets 320 x 120 and a chart 1024 x 460.
TEST_P(DeckElementOperations, ElementsAddedAloneGetAFittedComponentAndDefaultBoxes) {
  const std::string deck = make_deck();
  apply(deck, "add_slide_ui_element", R"({"index": 0, "element": {"type": "text", "decorative": false, "text": "x"}})");
  Json c = stored_ui(deck, 0)["components"][3];
  EXPECT_EQ(c["position"], J(R"({"x": 128, "y": 120})"));
  EXPECT_EQ(c["description"], "Element text added via assistant.");
  EXPECT_EQ(c["elements"][0]["position"], J(R"({"x": 0, "y": 0})"));
  EXPECT_EQ(c["elements"][0]["size"], J(R"({"width": 320, "height": 120})"));
  EXPECT_EQ(c["elements"][0]["runs"], J(R"([{"text": "x"}])"));

  apply(deck, "add_slide_ui_element", R"({"index": 0, "element": {"type": "chart", "decorative": false, "name": "Revenue",
      "categories": ["a", "b"], "series": [{"name": "s", "values": [1, 2]}]}})");
  c = stored_ui(deck, 0)["components"][4];
  // A named element gives its component the name in lower case as id; the unnamed text in
  // SuccessMessages gets its type instead.
  EXPECT_EQ(c["id"], "revenue");
  EXPECT_EQ(c["position"], J(R"({"x": 128, "y": 108})"));
  EXPECT_EQ(c["elements"][0]["size"], J(R"({"width": 1024, "height": 460})"));

  // Far off the stage: moved back onto it.
  apply(deck, "add_slide_ui_element", R"({"index": 0, "element": {"type": "text", "decorative": false, "text": "x",
      "position": {"x": 5000, "y": -40}, "size": {"width": 400, "height": 200}}})");
  // x drops from 5000 to 880, which with the width of 400 puts the right edge at 1280, and y rises
  // from -40 to 0.
  EXPECT_EQ(stored_ui(deck, 0)["components"][5]["position"], J(R"({"x": 880, "y": 0})"));
}

// A path removes something only if it ends in an index that exists in an elements or children
// array. It may pass through a `child`, but `child` itself cannot be removed, nor can a component.
// An index past the end, a negative index, a text without children and an empty path all return
// false.
TEST(ElementTreeSteps, RemovalNamesOnlyIndexedElementEntries) {
  const Json tree = J(R"({"components": [{"elements": [{"type": "group", "children": [{"type": "text"}, {"type": "text"}],
      "child": {"type": "container", "children": [{"type": "text"}]}}, {"type": "text"}]}]})");
  struct Case {
    const char* path;
    bool removed;
  } cases[] = {
      {"components[0].elements[1]", true},           {"components[0].elements[0].children[1]", true},
      {"components[0].elements[0].child.children[0]", true}, {"components[0]", false},
      {"components[0].elements[0].child", false},    {"components[0].elements[2]", false},
      {"components[1].elements[0]", false},          {"components[0].elements[-1]", false},
      {"components[0].elements[1].children[0]", false}, {"", false},
  };
  for (const auto& c : cases) {
    // Each case works on its own copy, since a removal would shift the entries that later paths
    // name.
    Json copy = tree;
    EXPECT_EQ(remove_element_at_path(copy, c.path), c.removed) << c.path;
    // The return value must agree with the tree: false requires it untouched, true requires a
    // change.
    EXPECT_EQ(copy == tree, !c.removed) << c.path;
  }
}

}  // namespace
}  // namespace qv::chat::testing
