/*
 * Runs whole source slides through the semantic layout compiler and compares the stored JSON of
 * the result, or the text of the failure. The fixture helpers build the inputs: a slide, a
 * manifest that groups and names its elements, a plan of flexible flows and a plan of text growth.
 * Direct tests compile once and see the result or the exception. Fallback tests go through the
 * wrapper, which retries with one or both plans emptied, swaps pictures for placeholders and calls
 * back to its caller when no attempt compiles.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layout_compiler_fixture.hpp"
#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/compiler/compile_with_fallbacks.hpp"
#include "template_creation/compiler/semantic_layout_compiler.hpp"
#include "template_creation/compiler/working_elements.hpp"

namespace qv::template_creation {
namespace {

using namespace compiler_fixture;

// Turns an expected exception into its message, so a test can compare the exact text. A compile
// that succeeds returns "compiled", which makes such a comparison fail readably. The default plans
// ask for no flows and no growth.
std::string compile_failure(const slides::RawSlideLayout& slide, const SemanticSlideManifest& m,
                            const FlexibleSlidePlan& f = flexible(), const TextCapacityPlan& t = text_capacity()) {
  try {
    compile_semantic_layout(slide, m, f, t);
    return "compiled";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(CompileSemanticLayout, OneComponentWithoutRegionHoldsTheSourceElementsMovedToItsCorner) {
  // The component's corner is the smallest x and y over its elements, here (100, 60). Stored
  // coordinates are the source ones less that corner: the line at y 110 comes out at 50, the
  // picture at x 520 at 420.
  const auto slide = source(Json::array(
      {text(100, 60, 400, 40, "Title 1"), line(100, 110, 500, 110), image(520, 60, 200, 150, "Picture 3")}));
  const auto m = manifest({{"slide_content", {0, 1, 2}}}, {{"elements.0", "headline"}, {"elements.2", "hero_photo"}});
  const Json layout = stored(compile_semantic_layout(slide, m, flexible(), text_capacity()));

  EXPECT_EQ(layout["id"], "compiled_layout");
  EXPECT_EQ(layout["description"], "The compiled layout of the slide");
  ASSERT_EQ(layout["components"].size(), 1u);
  const Json& component = layout["components"][0];
  EXPECT_EQ(component["id"], "slide_content");
  EXPECT_EQ(component["position"], (Json{{"x", 100.0}, {"y", 60.0}}));
  const Json& elements = component["elements"];
  EXPECT_EQ(elements[0]["position"], (Json{{"x", 0.0}, {"y", 0.0}}));
  EXPECT_EQ(elements[0]["name"], "headline");
  // The fixture starts at 10. At 11.6 px a character, 400 px hold 34 whole characters, and 40 px
  // hold one line of 24 px; 85% of 34 is 28.9, cut to 28.
  EXPECT_EQ(elements[0]["max_length"], 28) << "raised to what a 400x40 box holds";
  EXPECT_EQ(elements[1]["points"], Json::array({{{"x", 0.0}, {"y", 50.0}}, {{"x", 400.0}, {"y", 50.0}}}));
  EXPECT_EQ(elements[2]["position"], (Json{{"x", 420.0}, {"y", 0.0}}));
  EXPECT_EQ(elements[2]["name"], "hero_photo");
  EXPECT_EQ(elements[2]["data"], "https://example.test/Picture 3.png") << "placeholders come with the fallbacks step";

  EXPECT_EQ(stored(slide)["elements"][0]["name"], "Title 1") << "the source slide is not changed";
}

TEST(CompileSemanticLayout, ComponentsFollowTheirFirstSourceIndexAndTakeTheAnnotations) {
  const auto slide = source(Json::array({text(100, 60, 400, 40, "Title"), text(100, 300, 400, 40, "Footer"),
                                         image(600, 60, 64, 64, "Icon"), image(1100, 620, 120, 60, "Logo")}));
  // The first indices of footer, header and brand are 1, 0 and 3, so the output order differs from
  // the manifest order. The manifest goes through JSON here because the annotations need fields
  // that the helper does not set.
  Json m =
      records::dump(manifest({{"footer", {1}}, {"header", {0, 2}}, {"brand", {3}}},
                             {{"elements.0", "title"}, {"elements.1", "footer_text"}, {"elements.2", "feature_icon"}}));
  m["annotations"][1]["decorative"] = true;
  m["annotations"][2].update({{"is_icon", true}, {"color", "#FF0000"}, {"icon_type", "fill"}});
  m["annotations"].push_back({{"path", "elements.3"},
                              {"name", "brand_logo"},
                              {"decorative", false},
                              {"is_icon", false},
                              {"color", "#00FF00"}});
  const Json layout =
      stored(compile_semantic_layout(slide, records::parse<SemanticSlideManifest>(m), flexible(), text_capacity()));

  std::vector<std::string> ids;
  for (const auto& c : layout["components"]) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"header", "footer", "brand"}));
  // Elements are counted anew inside a component: source element 2 is the second one of header.
  const Json& icon = layout["components"][0]["elements"][1];
  EXPECT_EQ(icon["is_icon"], true);
  EXPECT_EQ(icon["color"], "#FF0000");
  EXPECT_EQ(icon["icon_type"], "fill");
  EXPECT_EQ(layout["components"][1]["elements"][0]["decorative"], true);
  const Json& logo = layout["components"][2]["elements"][0];
  EXPECT_EQ(logo["is_icon"], false);
  EXPECT_FALSE(logo.contains("color")) << "colour and style only for icons";
}

TEST(WorkingElements, InfographicsThatCannotBeFilledStayDecorative) {
  // The gauge can be filled and stays editable. The other two fail in different ways: one has an
  // unsupported type, the other has a plain string where an object is expected, so the shape of
  // the data must be checked before its type is read. Both sit in a group, which shows that the
  // marking descends into children.
  Json elements = Json::array(
      {{{"type", "infographic"}, {"decorative", false}, {"name", "meter"}, {"data", {{"type", "gauge"}}}},
       {{"type", "group"},
        {"name", "g"},
        {"children",
         Json::array(
             {{{"type", "infographic"}, {"decorative", false}, {"name", "odd"}, {"data", {{"type", "sunburst"}}}},
              {{"type", "infographic"}, {"decorative", false}, {"name", "raw"}, {"data", "text"}}})}}});
  mark_unsupported_infographics_decorative(elements);
  EXPECT_EQ(elements[0]["decorative"], false);
  EXPECT_EQ(elements[1]["children"][0]["decorative"], true);
  EXPECT_EQ(elements[1]["children"][1]["decorative"], true);
}

// Three cards 360 px apart, each a background, a title and a body at indices 3k, 3k + 1 and 3k +
// 2. The last body ends at y 408, 8 px under its background, so the third item is a little taller
// than the others and must still count as a repeat.
Json three_cards_slide() {
  Json elements = Json::array();
  for (int k = 0; k < 3; ++k) {
    const double x = 100 + 360 * k;
    elements.push_back(rect(x, 200, 300, 200));
    elements.push_back(text(x + 20, 220, 260, 40, "Title " + std::to_string(k + 1)));
    elements.push_back(text(x + 20, 280, 260, 80 + 24 * k, "Body " + std::to_string(k + 1)));
  }
  return elements;
}

TEST(CompileSemanticLayout, RowOfCardsBecomesOneCertifiedRepeatableFlex) {
  std::vector<std::pair<std::string, std::string>> annotations;
  for (int k = 0; k < 3; ++k) {
    // The backgrounds at 0, 3 and 6 get no annotation. The number in card_1_title is what the
    // repeat drops, leaving card_title in each card.
    annotations.push_back({"elements." + std::to_string(3 * k + 1), "card_" + std::to_string(k + 1) + "_title"});
    annotations.push_back({"elements." + std::to_string(3 * k + 2), "card_" + std::to_string(k + 1) + "_body"});
  }
  const auto m = manifest({{"cards", {0, 1, 2, 3, 4, 5, 6, 7, 8}}}, annotations);
  const auto plan = flexible(Json::array(
      {region("cards", "cards",
              Json::array({flow("cards", "row", Json::array({leaf({0, 1, 2}), leaf({3, 4, 5}), leaf({6, 7, 8})}))}))}));
  const Json layout = stored(compile_semantic_layout(source(three_cards_slide()), m, plan, text_capacity()));

  const Json& component = layout["components"][0];
  EXPECT_EQ(component["position"], (Json{{"x", 100.0}, {"y", 200.0}}));
  ASSERT_EQ(component["elements"].size(), 1u);
  const Json& row = component["elements"][0];
  EXPECT_EQ(row["type"], "flex");
  EXPECT_EQ(row["justify_content"], "center");
  EXPECT_EQ(row["min_children"], 2);
  EXPECT_EQ(row["max_children"], 3);
  // The bodies differ in height, so their capacities differ; the repeat shares the smallest.
  std::vector<long long> body_max;
  for (const auto& wrapper : row["children"]) {
    EXPECT_EQ(wrapper["children"][1]["name"], "card_title");
    // At 11.6 px a character, 260 px hold 22. The 80 px body has room for 3 lines, and 85% of 66
    // is 56; the bodies of 104 and 128 px alone would reach 74 and 93.
    body_max.push_back(wrapper["children"][2]["max_length"]);
  }
  EXPECT_EQ(body_max, (std::vector<long long>{56, 56, 56}));
}

// Component a is a column of a title and a body that asks for two more lines; component b
// sits right under it, component c beside it.
Json stacked_slide(double shift) {
  // The shift moves the stack but not the side text. The body starts 12 px under the title, a gap
  // the column keeps, and the note starts 4 px under the body, so even one more line of 24 px has
  // to push the note down.
  return Json::array({text(100, 100 + shift, 400, 48, "Title"), text(100, 160 + shift, 400, 24, "Body"),
                      text(100, 188 + shift, 400, 40, "Note"), text(700, 300, 200, 40, "Side")});
}
const SemanticSlideManifest stacked_manifest =
    manifest({{"a", {0, 1}}, {"b", {2}}, {"c", {3}}},
             {{"elements.0", "title"}, {"elements.1", "body"}, {"elements.2", "note"}, {"elements.3", "side"}});
FlexibleSlidePlan stacked_flows() {
  return flexible(
      Json::array({region("a", "stack", Json::array({flow("stack", "column", Json::array({leaf({0}), leaf({1})}))}))}));
}
TextCapacityPlan two_more_body_lines() {
  // The request counts lines, not pixels, so its effect depends on the font: at 24 px a line, two
  // lines below the body add 48 px.
  return text_capacity(Json::array({{{"path", "elements.1"},
                                     {"left_characters", 0},
                                     {"right_characters", 0},
                                     {"top_lines", 0},
                                     {"bottom_lines", 2},
                                     {"horizontal_alignment", "preserve"},
                                     {"vertical_alignment", "preserve"}}}));
}

TEST(CompileSemanticLayout, ComponentsBelowAGrownColumnMoveDown) {
  const Json layout = stored(
      compile_semantic_layout(source(stacked_slide(0)), stacked_manifest, stacked_flows(), two_more_body_lines()));
  const Json& components = layout["components"];
  const Json& column = components[0]["elements"][0];
  EXPECT_EQ(column["size"]["height"], 132.0) << "48 + 12 + three lines of 24";
  EXPECT_EQ(column["children"][1]["size"]["height"], 72.0);
  EXPECT_EQ(components[1]["position"]["y"], 236.0) << "b moves down by the 48 px the column grew";
  EXPECT_EQ(components[2]["position"]["y"], 300.0) << "c is beside a, not below it";
}

TEST(CompileSemanticLayout, GrowthThatPushesAComponentOffTheSlideFailsAndIsDroppedByTheFallbacks) {
  // Shifted by 460, the note runs from 648 to 688, and 48 px of growth would take its lower edge
  // to 736, past the end of the slide. The direct compile fails here rather than cutting the
  // growth short.
  const auto slide = source(stacked_slide(460));
  EXPECT_EQ(compile_failure(slide, stacked_manifest, stacked_flows(), two_more_body_lines()),
            "explicit vertical text-capacity growth moves a component outside the slide: b");

  // The first attempt uses both plans and fails as above; the second keeps the flows, drops the
  // growth and compiles. The callback therefore stays uncalled, and the note keeps its source y of
  // 188 + 460 = 648.
  int fallbacks = 0;
  const Json layout =
      stored(compile_layout_with_fallbacks(slide, stacked_manifest, stacked_flows(), two_more_body_lines(), 4, [&] {
        ++fallbacks;
        return slides::SlideLayout{};
      }));
  EXPECT_EQ(fallbacks, 0);
  EXPECT_EQ(layout["components"][0]["elements"][0]["type"], "flex") << "the flows survive";
  EXPECT_EQ(layout["components"][0]["elements"][0]["children"][1]["size"]["height"], 24) << "the growth does not";
  EXPECT_EQ(layout["components"][1]["position"]["y"], 648.0);
}

TEST(CompileSemanticLayout, FailuresNameTheirCause) {
  // The second text has an empty name and no annotation in the first manifest, so a component
  // holding it alone has no field to build a schema from.
  const auto slide = source(Json::array({text(100, 100, 400, 40, "Title"), text(100, 200, 400, 40, "")}));
  EXPECT_EQ(compile_failure(slide, manifest({{"title", {0}}, {"unnamed", {1}}}, {{"elements.0", "title"}})),
            "component unnamed has editable elements but no content schema");
  EXPECT_EQ(compile_failure(slide, manifest({{"all", {0, 1}}}, {{"elements.7", "title"}})),
            "semantic path elements.7 does not resolve to an element");
  EXPECT_EQ(compile_failure(slide, manifest({{"all", {0, 1, 5}}}, {{"elements.1", "body"}})),
            "component all refers to a missing source element 5");
  const auto no_room = text_capacity(Json::array({{{"path", "elements.0"},
                                                   {"left_characters", 0},
                                                   {"right_characters", 0},
                                                   {"top_lines", 0},
                                                   {"bottom_lines", 3},
                                                   {"horizontal_alignment", "preserve"},
                                                   {"vertical_alignment", "preserve"}}}));
  // The body starts 2 px under the title and no column flow can push it down, so three more lines
  // of 24 px have nowhere to go.
  const auto crowded = source(Json::array({text(100, 100, 400, 40, "Title"), text(100, 142, 400, 40, "Body")}));
  EXPECT_EQ(compile_failure(crowded, manifest({{"all", {0, 1}}}, {{"elements.0", "title"}, {"elements.1", "body"}}),
                            flexible(), no_room),
            "text capacity path has no meaningful safe expansion: elements.0");
}

// The full pair comes first, and growth is given up before the flows. Emptying an already empty
// plan gives a pair that was tried before and is skipped: with flows alone, four pairs shrink to
// two. The last pair has neither plan, so even two empty plans give one attempt.
TEST(CompilePlanCombinations, EachDistinctPairIsTriedOnceInOrder) {
  const auto flows = stacked_flows();
  const auto growth = two_more_body_lines();
  struct Case {
    const char* label;
    FlexibleSlidePlan flexible_plan;
    TextCapacityPlan text_plan;
    std::vector<std::pair<bool, bool>> tried;  // (has regions, has adjustments)
  };
  const std::vector<Case> cases = {
      {"both plans", flows, growth, {{true, true}, {true, false}, {false, true}, {false, false}}},
      {"flows only", flows, text_capacity(), {{true, false}, {false, false}}},
      {"growth only", flexible(), growth, {{false, true}, {false, false}}},
      {"neither", flexible(), text_capacity(), {{false, false}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<bool, bool>> tried;
    for (const auto& combination : compile_plan_combinations(c.flexible_plan, c.text_plan))
      tried.push_back(
          {!combination.flexible_plan.regions.empty(), !combination.text_capacity_plan.adjustments.empty()});
    EXPECT_EQ(tried, c.tried) << c.label;
  }
  // Plans built separately from the same content share a signature, so equality goes by content
  // and not by object.
  EXPECT_EQ(plan_combination_signature(flows, growth),
            plan_combination_signature(stacked_flows(), two_more_body_lines()));
  EXPECT_NE(plan_combination_signature(flows, growth), plan_combination_signature(flows, text_capacity()));
}

TEST(CompileLayoutWithFallbacks, AnIncompatibleRepeatFallsBackToTheSourceElements) {
  // Alike by structure (both fields are "content"), not by field names: the repeat fails.
  const auto slide = source(Json::array(
      {text(100, 100, 300, 40, ""), text(500, 100, 300, 40, "content"), image(900, 100, 200, 150, "Photo")}));
  const auto m = manifest({{"notes", {0, 1}}, {"photo", {2}}}, {{"elements.2", "photo"}});
  const auto plan = flexible(Json::array(
      {region("notes", "notes", Json::array({flow("notes", "row", Json::array({leaf({0}), leaf({1})}))}))}));
  EXPECT_EQ(compile_failure(slide, m, plan), "flexible flow notes has incompatible fields");

  // With no growth to drop, the second attempt is already the one without flows, and it compiles.
  // The picture then gets the placeholder file and "cover", where the source had its own file and
  // "contain".
  const Json layout =
      stored(compile_layout_with_fallbacks(slide, m, plan, text_capacity(), 0, [] { return slides::SlideLayout{}; }));
  EXPECT_EQ(layout["components"][0]["elements"].size(), 2u) << "no flow: the two texts as they are";
  EXPECT_EQ(layout["components"][0]["elements"][0]["type"], "text");
  EXPECT_EQ(layout["components"][1]["elements"][0]["data"], "/static/images/replaceable_template_image.png");
  EXPECT_EQ(layout["components"][1]["elements"][0]["fit"], "cover");
}

TEST(CompileLayoutWithFallbacks, WhenEveryCombinationFailsTheFallbackLayoutIsUsed) {
  const auto slide = source(Json::array({text(100, 100, 400, 40, "Title"), image(600, 100, 200, 150, "Photo")}));
  // The slide has elements 0 and 1, so the path elements.9 fails under each pair of plans:
  // emptying plans cannot help when the manifest itself does not match the slide.
  const auto broken = manifest({{"all", {0, 1}}}, {{"elements.9", "title"}});
  const auto fallback_layout = records::parse<slides::SlideLayout>(
      Json{{"id", "slide_layout"},
           {"description", "Every source element in one component"},
           {"components", Json::array({{{"id", "slide_content"},
                                        {"description", "All source elements"},
                                        {"position", {{"x", 100}, {"y", 100}}},
                                        {"elements", Json::array({image(500, 0, 200, 150, "photo")})}}})}});
  int built = 0;
  std::ostringstream log_text;
  // The failed attempts are reported through spdlog's default logger, so the test swaps in one
  // that writes to a string. The pattern %v keeps the bare message, without time or level.
  const auto previous = spdlog::default_logger();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(log_text);
  sink->set_pattern("%v");
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("compile_fallbacks_test", sink));
  const Json layout =
      stored(compile_layout_with_fallbacks(slide, broken, stacked_flows(), two_more_body_lines(), 2, [&] {
        ++built;
        return fallback_layout;
      }));
  // The sink holds a reference to log_text, so the earlier logger has to be back in place before
  // that stream is destroyed.
  spdlog::set_default_logger(previous);
  EXPECT_EQ(built, 1);
  // Each failed attempt says which of its two plans still had decisions, as True or False.
  const std::string logged = log_text.str();
  // The slide index passed in is 2 and the log counts from 1, hence slide=3.
  for (const char* flags : {"slide=3 flex=True text=True", "slide=3 flex=True text=False",
                            "slide=3 flex=False text=True", "slide=3 flex=False text=False"})
    EXPECT_NE(logged.find(flags), std::string::npos) << flags << " in\n" << logged;
  EXPECT_EQ(layout["id"], "slide_layout");
  EXPECT_EQ(layout["components"][0]["elements"][0]["data"], "/static/images/replaceable_template_image.png")
      << "the fallback gets placeholders too";

  // With both plans empty there is one attempt before the callback. An exception thrown by the
  // callback is passed on to the caller, since no further layout is left to try.
  EXPECT_THROW(
      compile_layout_with_fallbacks(slide, broken, flexible(), text_capacity(), 2,
                                    []() -> slides::SlideLayout { throw TemplateGeometryError("fallback broke"); }),
      TemplateGeometryError);
}

}  // namespace
}  // namespace qv::template_creation
