// Per-slide certified generation: the pass validators with their messages and repairs, the
// fallback layout, and the flow of calls for whole slides against a scripted model.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "prompt_rule_count.hpp"
#include "layout_compiler_fixture.hpp"
#include "scripted_template_model.hpp"
#include "template_creation/compiler/content_image_placeholders.hpp"
#include "template_creation/slide_generation/fallback_layout.hpp"
#include "template_creation/slide_generation/flexible_pass.hpp"
#include "template_creation/slide_generation/generate_slide_layout.hpp"
#include "template_creation/slide_generation/semantic_pass.hpp"
#include "template_creation/slide_generation/slide_generation_prompts.hpp"
#include "template_creation/slide_generation/text_capacity_pass.hpp"
#include "template_creation/source_slide/source_element_json.hpp"

namespace qv::template_creation {
namespace {

using compiler_fixture::image;
using compiler_fixture::rect;
using compiler_fixture::source;
using compiler_fixture::text;
using test::message_text;
using test::ScriptedAnswer;
using test::ScriptedTemplateModel;

// The icon fields start as null, which is what a text annotation needs; tests that describe an
// image set is_icon, color and icon_type afterwards.
Json annotation(const std::string& path, const std::string& name, bool decorative = false) {
  return Json{{"path", path}, {"name", name}, {"decorative", decorative}, {"is_icon", nullptr}, {"color", nullptr},
              {"icon_type", nullptr}};
}

// repeated_items stays null because the semantic validator refuses any component that sets it; one
// test overrides it to get that refusal.
Json component(const std::string& id, Json indices) {
  return Json{{"id", id}, {"description", "A reusable block of the slide."}, {"element_indices", std::move(indices)},
              {"repeated_items", nullptr}};
}

Json manifest_json(Json components, Json annotations) {
  return Json{{"id", "title_with_cards"}, {"description", "A title above three cards in a row."},
              {"components", std::move(components)}, {"annotations", std::move(annotations)}};
}

// A title, then three cards in a row: each a surface, a heading and a description.
Json card_slide() {
  // Element order matters, since manifests and plans refer to elements by index. The title is 0,
  // and card i holds its surface at 1 + 3i, its heading at 2 + 3i and its description at 3 + 3i,
  // so the second card is 4, 5, 6 and the slide has 10 elements.
  Json elements = Json::array({text(40, 30, 600, 60, "title", "Quarterly review")});
  for (int i = 0; i < 3; ++i) {
    // The cards start at x 40, 440 and 840 with the same top edge, and 360 wide they leave gaps of
    // 40. This regular spacing is what lets the flexible validator keep the row mode.
    const double x = 40 + i * 400;
    elements.push_back(rect(x, 200, 360, 300));
    elements.push_back(text(x + 20, 220, 200, 40, "card_heading", "Heading"));
    elements.push_back(text(x + 20, 280, 300, 60, "card_description", "Description"));
  }
  return elements;
}

// A manifest that certifies against card_slide(). It annotates the title, the headings 2, 5, 8 and
// the descriptions 3, 6, 9. The surfaces 1, 4, 7 get no annotation because plain rectangles are
// not editable candidates, but the cards component must still list them so that every index is
// assigned.
Json card_manifest() {
  Json annotations = Json::array({annotation("elements.0", "title")});
  for (int i = 0; i < 3; ++i) {
    annotations.push_back(annotation("elements." + std::to_string(2 + 3 * i), "card_heading"));
    annotations.push_back(annotation("elements." + std::to_string(3 + 3 * i), "card_description"));
  }
  return manifest_json({component("title", {0}), component("cards", {1, 2, 3, 4, 5, 6, 7, 8, 9})}, annotations);
}

// A flow item refers either to source indices or to another flow, with the other key null; leaf()
// builds the first form and nested() the second.
Json leaf(Json indices) { return Json{{"indices", std::move(indices)}, {"flow_id", nullptr}}; }
Json nested(const std::string& id) { return Json{{"indices", nullptr}, {"flow_id", id}}; }
Json flow(const std::string& id, const std::string& mode, Json items) {
  return Json{{"id", id}, {"name", id}, {"mode", mode}, {"items", std::move(items)}};
}

// Makes one region over the cards component with a single flow of three leaves, one per card. The
// mode is a parameter so that a test can ask for a mode the card positions do not support.
Json card_flexible_plan(const std::string& mode = "row") {
  return Json{{"regions",
               {{{"component_id", "cards"},
                 {"root_flow_id", "cards_row"},
                 {"flows", {flow("cards_row", mode, {leaf({1, 2, 3}), leaf({4, 5, 6}), leaf({7, 8, 9})})}}}}}};
}

// Returns an empty string when nothing is thrown, so comparing with "" asserts that the input was
// accepted. Comparing with a message also pins its exact wording, which can reach the model as a
// repair hint.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(SemanticValidation, RefusesManifestsThatDoNotCoverTheSlide) {
  const Json elements = Json::array({text(0, 0, 200, 40, "title"), image(0, 100, 200, 200, "photo"), rect(0, 400, 50, 50)});
  // The rectangle, elements.2, is not a candidate, so annotations must cover just the text and the
  // photo, while components must cover all three indices.
  const std::set<std::string> candidates{"elements.0", "elements.1"};
  Json photo = annotation("elements.1", "photo");
  // An image annotation must say whether it is an icon, so the valid photo carries false rather
  // than null.
  photo["is_icon"] = false;
  const Json good_annotations = Json::array({annotation("elements.0", "title"), photo});
  struct Case {
    const char* name;
    Json manifest;
    const char* message;
  };
  // Starts from the valid photo annotation and overrides the given keys, so the rest of the
  // manifest stays correct and the failure can come from those keys alone.
  auto with_photo = [&](Json changes) {
    Json a = photo;
    a.update(changes);
    return manifest_json({component("all", {0, 1, 2})}, {annotation("elements.0", "title"), a});
  };
  // The two groups {0} and {1, 2} split the component's own indices, so coverage is still right
  // and the refusal comes from repeated_items being set at all.
  Json repeated = component("all", {0, 1, 2});
  repeated["repeated_items"] = {{0}, {1, 2}};
  Json chart_slide_annotation = annotation("elements.0", "title");
  // Each manifest is wrong in one respect so that no earlier check hides the one under test. For
  // example {0, 1} with {1, 2} misses nothing but assigns 1 twice, while {1, 0, 2} covers
  // everything once and fails on order alone.
  const Case cases[] = {
      {"an index left out", manifest_json({component("all", {0, 1})}, good_annotations),
       "components must assign every source index exactly once"},
      {"an index twice", manifest_json({component("a", {0, 1}), component("b", {1, 2})}, good_annotations),
       "components must assign every source index exactly once"},
      {"indices out of order", manifest_json({component("all", {1, 0, 2})}, good_annotations),
       "component all must preserve relative source order"},
      {"repeated items set", manifest_json({repeated}, good_annotations), "repeated_items must be null in the semantic pass"},
      {"a candidate without annotation", manifest_json({component("all", {0, 1, 2})}, {annotation("elements.0", "title")}),
       "annotations must exactly cover editable candidates; missing=['elements.1'] extra=[]"},
      {"an image without is_icon", with_photo({{"is_icon", nullptr}}), "image annotation must classify is_icon: elements.1"},
      {"an icon without colour", with_photo({{"is_icon", true}, {"icon_type", "bold"}}),
       "replaceable icon annotation must classify color: elements.1"},
      {"an icon without type", with_photo({{"is_icon", true}, {"color", "#112233"}}),
       "replaceable icon annotation must classify icon_type: elements.1"},
      {"a photo with colour", with_photo({{"color", "#112233"}}), "non-icon annotation cannot classify icon color: elements.1"},
      {"a text with is_icon",
       manifest_json({component("all", {0, 1, 2})}, {[&] { Json a = annotation("elements.0", "title"); a["is_icon"] = false; return a; }(), photo}),
       "non-image annotation cannot classify is_icon: elements.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] {
                validate_semantic_manifest(records::parse<SemanticSlideManifest>(c.manifest), 3, candidates, elements);
              }),
              c.message);
  }
  // The control case: the unmodified manifest passes with the same arguments, which shows that the
  // refusals above come from the changes and not from the shared setup.
  EXPECT_EQ(error_of([&] {
              validate_semantic_manifest(records::parse<SemanticSlideManifest>(manifest_json({component("all", {0, 1, 2})}, good_annotations)),
                                         3, candidates, elements);
            }),
            "");
}

TEST(SemanticValidation, StructuredDataMustStayReplaceable) {
  // The chart is the sole element and both its component and its annotation are present, so
  // coverage holds. What remains to refuse is decorative=true, which would freeze the chart's data
  // in the layout.
  Json chart{{"type", "chart"}, {"chart_type", "bar"}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 300}, {"height", 200}}}};
  const Json elements = Json::array({chart});
  const auto manifest = records::parse<SemanticSlideManifest>(
      manifest_json({component("all", {0})}, {annotation("elements.0", "chart", true)}));
  EXPECT_EQ(error_of([&] { validate_semantic_manifest(manifest, 1, {"elements.0"}, elements); }),
            "structured data element must be replaceable: elements.0");
}

TEST(FlexibleValidation, DemotesModesTheGeometryDoesNotBearOut) {
  const Json elements = card_slide();
  const auto manifest = records::parse<SemanticSlideManifest>(card_manifest());
  struct Case {
    const char* requested;
    const char* settled;
  };
  // A mode that does not match the positions is no error: the validator rewrites it to group. The
  // cards stand side by side, so row survives while column and grid are lowered; group asks
  // nothing of the geometry and stays.
  for (const Case c : {Case{"row", "row"}, Case{"column", "group"}, Case{"grid", "group"}, Case{"group", "group"}}) {
    SCOPED_TRACE(c.requested);
    // Parsed anew for each case and not const, because validate_flexible_plan changes modes in the
    // plan it is given.
    auto plan = records::parse<FlexibleSlidePlan>(card_flexible_plan(c.requested));
    validate_flexible_plan(plan, manifest, elements);
    EXPECT_EQ(plan.regions[0].flows[0].mode.str(), c.settled);
  }
}

TEST(FlexibleValidation, RefusesBrokenFlowTrees) {
  const Json elements = card_slide();
  const auto manifest = records::parse<SemanticSlideManifest>(card_manifest());
  // Wraps a flow list in a single region. The defaults name a valid component and root, so a case
  // overrides them only when the reference itself is what it breaks.
  auto region = [](Json flows, const std::string& root = "root", const std::string& component_id = "cards") {
    return Json{{"regions", {{{"component_id", component_id}, {"root_flow_id", root}, {"flows", std::move(flows)}}}}};
  };
  struct Case {
    const char* name;
    Json plan;
    const char* message;
  };
  // The cards component owns indices 1 to 9, and a valid root must reach all of them exactly once.
  // The cycle goes root, a, root; the incomplete root stops at 6; in the unreached case the root
  // already covers all nine, so the extra flow is the only thing left to refuse.
  const Case cases[] = {
      {"an unknown component", region({flow("root", "group", {leaf({1, 2, 3}), leaf({4, 5, 6, 7, 8, 9})})}, "root", "hero"),
       "flexible region references unknown component hero"},
      {"a cycle", region({flow("root", "group", {nested("a"), leaf({1})}), flow("a", "group", {nested("root"), leaf({2})})}),
       "flexible flow tree contains a cycle at root"},
      {"an unknown flow", region({flow("root", "group", {nested("ghost"), leaf({1})})}),
       "flexible flow references unknown flow ghost"},
      {"a leaf out of order", region({flow("root", "group", {leaf({2, 1}), leaf({3, 4, 5, 6, 7, 8, 9})})}),
       "flexible flow root must preserve source order inside each leaf"},
      {"an index in two leaves", region({flow("root", "group", {leaf({1, 2, 3}), leaf({3, 4, 5, 6, 7, 8, 9})})}),
       "flexible flow root reuses source indices"},
      {"an incomplete root", region({flow("root", "group", {leaf({1, 2, 3}), leaf({4, 5, 6})})}),
       "flexible region for cards must partition its entire component"},
      {"an unreached flow",
       region({flow("root", "group", {leaf({1, 2, 3}), leaf({4, 5, 6, 7, 8, 9})}), flow("orphan", "group", {leaf({1}), leaf({2})})}),
       "every declared flexible flow must be reachable from the root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = records::parse<FlexibleSlidePlan>(c.plan);
    EXPECT_EQ(error_of([&] { validate_flexible_plan(plan, manifest, elements); }), c.message);
  }
}

// Left and top growth are fixed at zero, so cases vary only growth to the right, growth at the
// bottom and horizontal alignment. With both at zero and a non-preserve alignment, the adjustment
// is about alignment alone.
Json adjustment(const std::string& path, int right, int bottom, const std::string& horizontal = "preserve") {
  return Json{{"path", path}, {"left_characters", 0}, {"right_characters", right}, {"top_lines", 0}, {"bottom_lines", bottom},
              {"horizontal_alignment", horizontal}, {"vertical_alignment", "preserve"}};
}

TEST(TextCapacityValidation, RepeatedFieldsShareOneSetting) {
  Json elements = card_slide();
  const auto manifest = records::parse<SemanticSlideManifest>(card_manifest());
  auto flexible = records::parse<FlexibleSlidePlan>(card_flexible_plan());
  // The flow plan is validated first because that call settles its modes, and the text capacity
  // check then reads the settled plan to learn which fields repeat.
  validate_flexible_plan(flexible, manifest, elements);
  struct Case {
    const char* name;
    Json adjustments;
    const char* message;
  };
  // Fields are matched by their place inside a leaf, counted from zero. In the leaves {1, 2, 3},
  // {4, 5, 6} and {7, 8, 9}, field 2 is elements 3, 6 and 9, the descriptions. They must be
  // adjusted together and alike; elements.1 is refused earlier because it is a card surface and
  // not a text box.
  const Case cases[] = {
      {"a decorative or unknown path", {adjustment("elements.1", 0, 0, "center")},
       "text capacity path is not an editable text box: elements.1"},
      {"one card only", {adjustment("elements.3", 0, 0, "center")},
       "text capacity field 2 in flexible flow cards_row must be adjusted for every repeated item"},
      {"different settings",
       {adjustment("elements.3", 0, 0, "center"), adjustment("elements.6", 0, 0, "center"),
        adjustment("elements.9", 0, 0, "right")},
       "text capacity field 2 in flexible flow cards_row must use identical settings"},
      {"the same settings everywhere",
       {adjustment("elements.3", 0, 0, "center"), adjustment("elements.6", 0, 0, "center"),
        adjustment("elements.9", 0, 0, "center")},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = records::parse<TextCapacityPlan>(Json{{"adjustments", c.adjustments}});
    EXPECT_EQ(error_of([&] { validate_text_capacity_plan(plan, manifest, flexible, elements); }), c.message);
  }
}

TEST(TextCapacityValidation, GrowthWithoutRoomIsDroppedForEveryEquivalentItem) {
  // The first card's description is boxed in by its heading above and a divider right below.
  Json elements = card_slide();
  // The first description runs from y 280 to 340, so a divider at 342 leaves 2 units of room below
  // it.
  elements.push_back(rect(40, 342, 360, 4));
  // The divider is element 10, so it joins the cards component to keep the manifest covering the
  // whole slide.
  const auto manifest = records::parse<SemanticSlideManifest>(
      [&] { Json m = card_manifest(); m["components"][1]["element_indices"].push_back(10); return m; }());
  // With no regions nothing ties the three descriptions together, so elements.3 may be adjusted
  // alone; with the card row in place the same plan would be refused for leaving out elements 6
  // and 9.
  auto flexible = records::parse<FlexibleSlidePlan>(Json{{"regions", Json::array()}});
  auto plan = records::parse<TextCapacityPlan>(Json{{"adjustments",
                                                    {adjustment("elements.0", 0, 0, "center"), adjustment("elements.3", 0, 0, "center")}}});
  validate_text_capacity_plan(plan, manifest, flexible, elements);
  EXPECT_EQ(plan.adjustments.size(), 2u) << "alignment-only adjustments need no room";

  // A rotated text box has no safe growth at all: growth goes, alignment stays, a pure growth
  // request disappears.
  elements[0]["rotation"] = 30;
  elements[3]["rotation"] = 30;
  // The first request combines 40 extra characters with centring, so it survives with the growth
  // reset to 0. The second asks for 4 more lines and preserves both alignments, so once its growth
  // is removed nothing is left and it is dropped from the plan.
  plan = records::parse<TextCapacityPlan>(
      Json{{"adjustments", {adjustment("elements.0", 40, 0, "center"), adjustment("elements.3", 0, 4)}}});
  validate_text_capacity_plan(plan, manifest, flexible, elements);
  ASSERT_EQ(plan.adjustments.size(), 1u);
  EXPECT_EQ(plan.adjustments[0].path.value, "elements.0");
  EXPECT_EQ(plan.adjustments[0].right_characters, 0);
  EXPECT_EQ(plan.adjustments[0].horizontal_alignment.str(), "center");
}

TEST(FallbackLayout, KeepsEverySourceElementInOneComponent) {
  // Two texts share a name and two images have none, to exercise the making of unique names. The
  // first image is decorative and the second is an editable icon, so both flags can be followed
  // into the annotations.
  Json elements = Json::array({text(40, 30, 600, 60, "Title"), text(40, 100, 600, 60, "Title"), image(40, 200, 300, 200, "", true),
                               image(400, 200, 40, 40, "", false, true)});
  slides::RawSlideLayout slide = source(elements);
  struct Case {
    const char* id;
    const char* description;
    const char* expected_id;
    const char* expected_description;
  };
  // "Slide 3" becomes a valid id by lowercasing and joining with an underscore. "3rd slide" would
  // begin with a digit, so it gets the slide_layout_ prefix. A description that is too short is
  // replaced by the stock sentence, while a longer one is kept as written.
  for (const Case c : {Case{"Slide 3", "short", "slide_3", "Faithful reusable slide layout preserving all source elements."},
                       Case{"3rd slide", "A cover slide with a title.", "slide_layout_3rd_slide", "A cover slide with a title."}}) {
    SCOPED_TRACE(c.id);
    slide.id = c.id;
    slide.description = c.description;
    const SemanticSlideManifest manifest = fallback_semantic_manifest(slide);
    EXPECT_EQ(manifest.id.value, c.expected_id);
    EXPECT_EQ(manifest.description, c.expected_description);
  }
  // Built again from the slide as the last case left it; the checks below concern components and
  // annotations, which come from the elements.
  const SemanticSlideManifest manifest = fallback_semantic_manifest(slide);
  ASSERT_EQ(manifest.components.size(), 1u);
  EXPECT_EQ(manifest.components[0].id.value, "slide_content");
  EXPECT_EQ(manifest.components[0].element_indices, (std::vector<long long>{0, 1, 2, 3}));
  ASSERT_EQ(manifest.annotations.size(), 4u);
  // Names must be unique within the manifest: the second "Title" gets the suffix _2, and unnamed
  // images take the name of their type and are numbered in the same way.
  EXPECT_EQ(manifest.annotations[0].name.value, "title");
  EXPECT_EQ(manifest.annotations[1].name.value, "title_2");
  EXPECT_EQ(manifest.annotations[2].name.value, "image");
  EXPECT_TRUE(manifest.annotations[2].decorative);
  EXPECT_EQ(manifest.annotations[3].name.value, "image_2");
  EXPECT_TRUE(manifest.annotations[3].is_icon.value_or(false));
  EXPECT_EQ(manifest.annotations[3].icon_type, slides::IconType::bold);
}

// The answers of a slide whose every pass certifies at once.
std::vector<ScriptedAnswer> certifying_answers(bool with_visual_pass) {
  std::vector<ScriptedAnswer> answers;
  // The visual replacement pass runs before the semantic one, so its answer must come first.
  // Including it for a slide without pictures would shift every later answer by one and feed each
  // pass the wrong schema.
  if (with_visual_pass) answers.push_back(ScriptedAnswer::json({{"replacements", Json::array()}}));
  answers.push_back(ScriptedAnswer::json(card_manifest()));
  answers.push_back(ScriptedAnswer::json(card_flexible_plan()));
  answers.push_back(ScriptedAnswer::json({{"adjustments", Json::array()}}));
  return answers;
}

TEST(SlideGeneration, AValidAnswerCertifiesInThreeOrFourCalls) {
  for (const bool with_picture : {false, true}) {
    SCOPED_TRACE(with_picture);
    Json elements = card_slide();
    // The picture takes the exact place and size of the first card's rectangle, so the indices and
    // the row geometry remain valid and the same flexible plan still certifies.
    if (with_picture) elements[1] = image(40, 200, 360, 300, "card_surface", true);  // a surface drawn as a picture
    Json manifest = card_manifest();
    // Unlike the rectangle it replaces, an image needs an annotation, even a decorative one, and
    // that annotation must classify is_icon.
    if (with_picture) manifest["annotations"].push_back([] { Json a = annotation("elements.1", "card_surface", true); a["is_icon"] = false; return a; }());
    std::vector<ScriptedAnswer> answers = certifying_answers(with_picture);
    // The semantic answer sits at index 1 when the visual pass comes first and at 0 otherwise; the
    // message lookup further down uses the same shift.
    answers[with_picture ? 1 : 0] = ScriptedAnswer::json(manifest);
    ScriptedTemplateModel model(answers);
    SlideGenerationOptions options;
    options.providers = model.providers();
    options.fonts = TemplateFontMap{{"Lora", "/fonts/lora.ttf"}, {"Inter", "/fonts/inter.ttf"}};
    const slides::SlideLayout layout = generate_slide_layout(source(elements), 2, "https://img.example.test/3.png", options);
    // An assertion and not an expectation, because the loop below indexes calls() by the number of
    // expected names and would read past the end if calls were missing.
    ASSERT_EQ(model.calls().size(), with_picture ? 4u : 3u);
    const std::vector<std::string> names = with_picture
        ? std::vector<std::string>{"VisualDataReplacementPlanResponse", "SemanticSlideManifestResponse", "FlexibleSlidePlanResponse", "TextCapacityPlanResponse"}
        : std::vector<std::string>{"SemanticSlideManifestResponse", "FlexibleSlidePlanResponse", "TextCapacityPlanResponse"};
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(model.calls()[i].response_name, names[i]);
    EXPECT_EQ(layout.id, "title_with_cards");
    ASSERT_EQ(layout.components.size(), 2u);
    EXPECT_EQ(layout.components[1].id, "cards");
    // Every call sends the slide image and its payload; the semantic one lists the fonts sorted.
    const auto& semantic_user = std::get<llm::UserMessage>(model.calls()[with_picture ? 1 : 0].messages[1]);
    EXPECT_EQ(std::get<llm::ImagePart>(semantic_user.parts[0]).url, "https://img.example.test/3.png");
    const Json payload = Json::parse(std::get<llm::TextPart>(semantic_user.parts[1]).text);
    EXPECT_EQ(payload["available_font_families"], Json::array({"Inter", "Lora"}));
    // Searches the whole serialized payload, so the source's decorative flags are caught at any
    // depth. The model must judge that itself instead of copying a flag that may merely be a
    // default.
    EXPECT_EQ(payload.dump().find("decorative"), std::string::npos);
    // Text capacity is the last pass, so the final call must open with its system prompt.
    EXPECT_EQ(message_text(model.calls().back().messages[0]), generate_text_capacity_system_prompt());
  }
}

TEST(SlideGeneration, AFailingSemanticPassFallsBackWithNoFurtherCall) {
  // Prose is not JSON, so the answer cannot be parsed. Being the only scripted answer it also
  // serves every retry, which uses up all the attempts.
  ScriptedTemplateModel model({ScriptedAnswer::raw("I cannot see the slide.")});
  GenerationWarnings warnings;
  SlideGenerationOptions options;
  options.providers = model.providers();
  options.warnings = &warnings;
  Json elements = card_slide();
  // An editable icon is added so that the fallback has an image whose content must be swapped for
  // the placeholder; the cards alone contain none.
  elements.push_back(image(900, 600, 40, 40, "logo_icon", false, true));
  const slides::SlideLayout layout = generate_slide_layout(source(elements), 0, "https://img.example.test/1.png", options);
  EXPECT_EQ(model.calls().size(), 5u) << "five semantic attempts, then nothing more";
  // The fallback is noted for the run to report, never passed off as an analysed layout.
  EXPECT_EQ(warnings.list(),
            std::vector<std::string>{"slide 1: the slide could not be analysed; its layout keeps every element as drawn"});
  ASSERT_EQ(layout.components.size(), 1u);
  EXPECT_EQ(layout.components[0].id, "slide_content");
  const Json component_json = records::dump(layout.components[0]);
  EXPECT_NE(component_json.dump().find(CONTENT_ICON_PLACEHOLDER_URL), std::string::npos) << "editable icons show the placeholder";
}

TEST(SlideGeneration, AnInvalidManifestIsRepairedAndOptionalPassesFailQuietly) {
  // The cards component now stops at 3, leaving 4 to 9 unassigned. This is well-formed JSON that
  // fails in the validator, so it tests repair after validation and not after parsing.
  Json broken = card_manifest();
  broken["components"][1]["element_indices"] = {1, 2, 3};
  // The third answer repeats, so each call after the two semantic ones fails at the provider,
  // through all attempts of both optional passes.
  ScriptedTemplateModel model({ScriptedAnswer::json(broken), ScriptedAnswer::json(card_manifest()), ScriptedAnswer::failure()});
  GenerationWarnings warnings;
  SlideGenerationOptions options;
  options.providers = model.providers();
  options.warnings = &warnings;
  // The slide index counts from zero while warnings count from one, so index 3 is reported as
  // slide 4.
  const slides::SlideLayout layout = generate_slide_layout(source(card_slide()), 3, "https://img.example.test/1.png", options);
  // A repaired answer is no warning; the two dropped passes are.
  EXPECT_EQ(warnings.list(),
            (std::vector<std::string>{
                "slide 4: repeating rows, columns and grids were not found; their items keep a fixed count",
                "slide 4: text boxes keep the room they have in the source"}));
  // 2 semantic calls, then 5 failing flexible and 5 failing text-capacity calls.
  EXPECT_EQ(model.calls().size(), 12u);
  // The second semantic call must end with the validator's own message, since that is how the
  // model learns what to correct.
  EXPECT_NE(message_text(model.calls()[1].messages.back()).find("components must assign every source index exactly once"),
            std::string::npos);
  EXPECT_EQ(layout.components.size(), 2u) << "the semantic layout stands without flows or growth";
}

TEST(SlideGeneration, AnEmptySlideFailsBeforeAnyCall) {
  // A failing answer makes a stray call visible twice over: it would be recorded, and its provider
  // error would not match the expected text.
  ScriptedTemplateModel model({ScriptedAnswer::failure()});
  SlideGenerationOptions options;
  options.providers = model.providers();
  EXPECT_EQ(error_of([&] { generate_slide_layout(source(Json::array()), 0, "x.png", options); }),
            "source slide must contain at least one element");
  EXPECT_TRUE(model.calls().empty());
}

using testing_prompts::rule_count;

// Pins the prompts by structure: the opening task, the number of rules under each heading, and
// sentences that must survive word for word. Adding or removing a rule in a prompt means changing
// its count here.
TEST(SlideGenerationPrompts, KeepTheirSectionsRuleCountsAndQuotedSentences) {
  struct Case {
    const std::string& prompt;
    const char* task;
    std::vector<std::pair<std::string, size_t>> sections;
    std::vector<std::string> quoted;
  };
  const Case cases[] = {
      {generate_slide_layout_system_prompt(),
       "Analyze the reference slide and return semantic metadata for its existing source elements.",
       {{"Steps:", 4}, {"Output Rules:", 7}, {"Component Rules:", 16}, {"Content Classification Rules:", 10},
        {"Image and Icon Rules:", 7}, {"Naming Rules:", 9}},
       {"a repeated collection is one component, not one component per item",
        "Together they form reusable UI; the connector alone does not.",
        "Editable-field schema must match across repeated items, including names, types, and hierarchy.",
        "Set repeated_items to null; a later focused pass decides flexible regions.",
        "decorative=false marks replaceable content; decorative=true marks fixed visual scaffolding that remains unchanged.",
        "which may default to false for imported PPTX images",
        "Descriptions should explain geometry, reusable regions, and intended content in 15 to 30 words."}},
      {generate_flexible_regions_system_prompt(),
       "Identify fixed flow groups and repeatable regions in the semantic slide manifest.",
       {{"Steps:", 5}, {"Output and Tree Rules:", 10}, {"Composition Rules:", 36}, {"Geometry Rules:", 18},
        {"Naming Rules:", 6}, {"Validation Rules:", 4}},
       {"Every item returns both keys and exactly one reference: indices with flow_id=null, or flow_id with indices=null.",
        "flex cannot fix an undersized title or subtitle", "Reflowing that subset could collide with the fixed card.",
        "B owns the first divider and C owns the second", "Prefer no region over a low-confidence or visually irregular grouping."}},
      {generate_text_capacity_system_prompt(),
       "Decide safe capacity growth for editable text boxes without changing the design.",
       {{"Steps:", 4}, {"Output and Alignment Rules:", 11}, {"Horizontal Growth Rules:", 12}, {"Vertical Growth Rules:", 9},
        {"Repeatable Field Rules:", 8}, {"Safety Rules:", 2}},
       {"never return coordinates, pixel sizes, or font values", "such as 100% instead of 96%",
        "a later flex wrapper will not contain overflow", "request positive bottom_lines up to 12",
        "Corresponding repeated fields share one safe capacity range so the compiled schema exposes one array item shape."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    // rfind with position 0 can match only at the start, so a result of 0 means the prompt begins
    // with the task, a blank line and the first numbered step.
    EXPECT_EQ(c.prompt.rfind(std::string(c.task) + "\n\n# Steps:\n1. ", 0), 0u);
    // Expectations are used here so that one run reports every section whose count differs, with
    // the heading naming it.
    for (const auto& [heading, count] : c.sections) EXPECT_EQ(rule_count(c.prompt, heading), count) << heading;
    for (const auto& quoted : c.quoted) EXPECT_NE(c.prompt.find(quoted), std::string::npos) << quoted;
  }
}

}  // namespace
}  // namespace qv::template_creation
