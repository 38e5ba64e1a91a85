// The visual-data pass: which regions are candidates, which plans the slide refuses, and how
// an accepted plan rewrites the slide.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "prompt_rule_count.hpp"
#include "layout_compiler_fixture.hpp"
#include "template_creation/compiler/content_image_placeholders.hpp"
#include "template_creation/source_slide/source_element_json.hpp"
#include "template_creation/visual_data/renderer_infographic_data.hpp"
#include "template_creation/visual_data/visual_data_plan.hpp"
#include "template_creation/visual_data/visual_data_prompt.hpp"
#include "template_creation/visual_data/visual_region_candidates.hpp"

namespace qv::template_creation {
namespace {

using compiler_fixture::box;
using compiler_fixture::image;
using compiler_fixture::source;
using compiler_fixture::text;

// `update` merges the keys from `box` into the object, so the geometry has the same shape as that
// of the other fixture elements. With no children given, the group is an empty panel.
Json group(double x, double y, double w, double h, Json children = Json::array()) {
  Json g{{"type", "group"}, {"children", std::move(children)}, {"name", "region"}};
  g.update(box(x, y, w, h));
  return g;
}

// Replaces the fixture's own URL with one whose extension is in capitals and followed by a query
// string. A test that only compared the end of the string with `.svg` would not recognise it.
Json svg_image(double x, double y, double w, double h) {
  Json i = image(x, y, w, h, "plate", true);
  i["data"] = "/app_data/users/u/pptx-to-json/plate.SVG?v=1";
  return i;
}

// Keeps the order in which the candidates are reported. `validate` below builds its allowed paths
// from this too, so the plan tests run against the real candidate selection and not a list written
// by hand.
std::vector<std::string> candidate_paths(const Json& elements) {
  std::vector<std::string> paths;
  for (const auto& c : visual_data_region_candidates(elements)) paths.push_back(c["path"].get<std::string>());
  return paths;
}

// The two near misses fail on one side only: 23 wide with ample height, 11 high with ample width.
// The 24 x 12 picture passes, so both limits are inclusive. The icon is 200 x 200 so that its size
// can't be what excludes it.
TEST(VisualRegionCandidates, GroupsContainersAndPicturesBigEnoughToHoldAVisual) {
  const Json icon = image(0, 0, 200, 200, "icon", false, true);
  const Json elements = Json::array({
      icon,                                          // icons never
      image(0, 0, 23, 100, "narrow"),                // too narrow
      image(0, 0, 100, 11, "flat"),                  // too low
      group(0, 0, 300, 200, Json::array({icon})),    // a group holding an icon is one
      text(0, 0, 300, 200, "title"),                 // not a region type
      image(10, 10, 24, 12, "smallest"),             // exactly big enough
  });
  // Compares the whole list, so it also pins the order and shows that the icon inside the group
  // gets no entry of its own, such as `elements.3.children.0`.
  EXPECT_EQ(candidate_paths(elements), (std::vector<std::string>{"elements.3", "elements.5"}));
  // Index 1 counts candidates, not slide elements: it is the second candidate, `elements.5`.
  const Json candidate = visual_data_region_candidates(elements)[1];
  EXPECT_EQ(candidate["content_preview"], "https://example.test/smallest.png");
  EXPECT_EQ(candidate["size"], Json({{"width", 24.0}, {"height", 12.0}}));
}

TEST(VisualRegionCandidates, ThePayloadHidesDecorativeFlags) {
  const auto [payload, paths] = visual_data_generation_payload(source(Json::array({image(0, 0, 300, 200, "chart", true)})));
  EXPECT_EQ(paths, std::set<std::string>{"elements.0"});
  // Searches the payload as text, so the word is caught at any depth, whether it appears as a key
  // or inside a value.
  EXPECT_EQ(payload_text(payload).find("decorative"), std::string::npos);
  EXPECT_EQ(payload["indexed_elements"][0]["source_index"], 0);
}

// A complete chart in which only the path, the bounds and the consumed paths vary. A case that is
// refused therefore differs from an accepted one only in those. The single series has two values
// to match the two categories.
Json chart_replacement(const std::string& path, double x, double y, double w, double h, Json consumed = Json::array()) {
  return Json{{"position", {{"x", x}, {"y", y}}},
              {"size", {{"width", w}, {"height", h}}},
              {"consumed_paths", std::move(consumed)},
              {"kind", "chart"},
              {"path", path},
              {"chart_type", "bar"},
              {"title", "Revenue"},
              {"title_color", nullptr},
              {"legend_color", nullptr},
              {"text_color", nullptr},
              {"colors", {"#112233"}},
              {"x_axis", true},
              {"y_axis", true},
              {"x_axis_title", nullptr},
              {"y_axis_title", nullptr},
              {"axis_color", nullptr},
              {"categories", {"A", "B"}},
              {"series", {{{"name", "S"}, {"values", {1, 2}}}}},
              {"data_labels", nullptr},
              {"legend", false},
              {"x_axis_grid", false},
              {"y_axis_grid", false},
              {"grid_color", nullptr},
              {"source", nullptr}};
}

// The bounds are fixed and end at x 110 and y 50, so they fit a target that starts at the origin
// and is at least that big. There is no `consumed_paths` key; the accepted case below shows that
// it may be left out.
Json metric_infographic(const std::string& path) {
  return Json{{"position", {{"x", 10}, {"y", 10}}}, {"size", {{"width", 100}, {"height", 40}}}, {"kind", "infographic"},
              {"path", path}, {"data", {{"type", "metric"}, {"variant", "gauge"}, {"min_value", 0}, {"max_value", 100}, {"value", 40}}},
              {"colors", {"#EEEEEE", "#2255AA"}}, {"text_color", nullptr}};
}

// The position is fixed at the origin. A caller whose target lies elsewhere has to move it
// afterwards, or the bounds fall outside the target.
Json collection_infographic(const std::string& path, Json items) {
  return Json{{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 300}, {"height", 200}}}, {"kind", "infographic"},
              {"path", path}, {"data", {{"type", "collection"}, {"variant", "timeline"}, {"items", std::move(items)}}},
              {"colors", {"#EEEEEE", "#2255AA"}}, {"text_color", nullptr}};
}

// Goes through the record parser, as a plan in JSON form would, so a malformed replacement throws
// here before any slide rule is checked.
VisualDataReplacementPlan replacement_plan_of(Json replacements) {
  return records::parse<VisualDataReplacementPlan>(Json{{"replacements", std::move(replacements)}});
}

// Returning normally means accepted; a refusal arrives as an exception. That can come from parsing
// the plan as well as from the validator, which is why the cases below compare messages.
void validate(const Json& replacement, const Json& elements) {
  std::set<std::string> paths;
  for (const auto& p : candidate_paths(elements)) paths.insert(p);
  validate_visual_data_replacement_plan(replacement_plan_of(Json::array({replacement})), paths, elements);
}

TEST(VisualDataPlanValidation, RefusesPlansTheSlideCannotCarry) {
  // The layout the cases rely on: the panel spans x 0 to 300 and y 0 to 200, the picture starts at
  // x 400, the label spans y 300 to 330, and the last group holds a nested picture.
  const Json panel = group(0, 0, 300, 200);
  const Json elements = Json::array({panel, image(400, 0, 300, 200, "picture"), text(0, 300, 100, 30, "label"),
                                     group(800, 0, 300, 200, Json::array({image(0, 0, 100, 100, "nested")}))});
  // `message` need only be part of the exception text, so a case can pin a whole sentence or just
  // the offending path.
  struct Case {
    const char* name;
    Json replacement;
    const char* message;  // nullptr: accepted
  };
  // Worked bounds: x -0.5 with width 300.5 still ends at 300, so only the left edge is out, by a
  // tolerated half pixel; x -1 with width 301 is refused. Height 330 overshoots the 200 px panel,
  // but consuming the label extends the region down to 330. The label is no candidate, yet it may
  // be consumed. The 79 x 200 chart misses the minimum on width alone. The collection on the
  // picture moves to x 400, where that picture begins.
  const Case cases[] = {
      {"a path that is no candidate", chart_replacement("elements.2", 0, 300, 100, 30),
       "visual data replacement references unknown candidate elements.2"},
      {"a nested consumed path", chart_replacement("elements.0", 0, 0, 100, 100, {"elements.3.children.0"}),
       "visual replacement consumed_paths must reference top-level source elements: elements.3.children.0"},
      {"a consumed path past the slide", chart_replacement("elements.0", 0, 0, 100, 100, {"elements.9"}), "elements.9"},
      {"0.5 px outside", chart_replacement("elements.0", -0.5, 0, 300.5, 200), nullptr},
      {"1 px outside", chart_replacement("elements.0", -1, 0, 301, 200),
       "visual data replacement bounds must stay inside candidate and consumed source region: elements.0"},
      {"inside a consumed neighbour", chart_replacement("elements.0", 0, 0, 300, 330, {"elements.2"}), nullptr},
      {"zero width", chart_replacement("elements.0", 0, 0, 0, 100),
       "visual data replacement must have positive size: elements.0"},
      {"a chart of 79 x 200", chart_replacement("elements.0", 0, 0, 79, 200),
       "chart replacement must be at least 80x60 px: elements.0"},
      {"a collection on a group", collection_infographic("elements.0", {{{"heading", "Kickoff"}}}),
       "complete infographic replacements must target one image: elements.0"},
      {"a collection on a picture",
       [] { Json r = collection_infographic("elements.1", {{{"heading", "Kickoff"}}}); r["position"]["x"] = 400; return r; }(),
       nullptr},
      {"a metric on a group", metric_infographic("elements.0"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      validate(c.replacement, elements);
      // Reached only if nothing was thrown, so it fails for a case that was expected to be
      // refused.
      EXPECT_EQ(c.message, nullptr) << "accepted";
    } catch (const std::exception& e) {
      // Must be an ASSERT: the next line turns `message` into a string search, which is undefined
      // for a null pointer. If it fails, the test ends and the remaining cases do not run.
      ASSERT_NE(c.message, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(VisualDataPlanValidation, AChartOnAVectorBackplateUnderARasterIsRefused) {
  struct Case {
    double raster_width;  // the raster covers raster_width / 100 of the plate
    bool refused;
  };
  // The plate is 100 x 100, so a raster 80 wide covers 8000 of 10000 square pixels and one 79 wide
  // covers 7900. The pair pins the limit to within one percent, with 80 percent itself counting as
  // covered.
  for (const Case c : {Case{80, true}, Case{79, false}}) {
    SCOPED_TRACE(c.raster_width);
    // Order matters: the raster comes after the plate in the array, which makes it the later
    // element.
    const Json elements = Json::array({svg_image(0, 0, 100, 100), image(0, 0, c.raster_width, 100, "chart_picture")});
    EXPECT_EQ(chart_target_is_covered_by_later_raster(elements[0], "elements.0", elements), c.refused);
    if (c.refused) {
      // The chart fills the 100 x 100 plate and so meets the 80 x 60 minimum; the refusal does not
      // come from the size rule.
      EXPECT_THROW(validate(chart_replacement("elements.0", 0, 0, 100, 100), elements), records::ValueError);
    }
  }
  // Not at the top level, the same plate is never refused on this ground.
  const Json nested = Json::array({group(0, 0, 100, 100, Json::array({svg_image(0, 0, 100, 100)})), image(0, 0, 100, 100, "p")});
  // The raster has the same corner and size as the plate, so the false answer is not due to too
  // little coverage.
  EXPECT_FALSE(chart_target_is_covered_by_later_raster(nested[0]["children"][0], "elements.0.children.0", nested));
}

// Elements are addressed by index, as in `elements.3`. Removing the consumed ones would shift
// every later path, so each leaves an empty group in its slot and the slide keeps its four
// elements.
TEST(VisualDataPlanApplication, ConsumedElementsBecomeEmptyGroupsAndIndicesStay) {
  Json panel{{"type", "container"}};  // containers carry no name
  panel.update(box(0, 0, 600, 400));
  const Json elements = Json::array({panel, text(0, 0, 100, 30, "a"), text(0, 40, 100, 30, "b"), text(700, 0, 100, 30, "c")});
  Json table{{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 600}, {"height", 400}}},
             {"consumed_paths", {"elements.1", "elements.2"}}, {"kind", "table"}, {"path", "elements.0"}};
  const Json cell{{"text", "x"}, {"color", {{"color", "#FFEEDD"}}}, {"font", {{"bold", true}}}, {"alignment", nullptr}};
  table["columns"] = Json::array();
  // Five columns and seven rows, both odd, so the rounding of the derived minimums shows in the
  // expected limits.
  for (int i = 0; i < 5; ++i) table["columns"].push_back(cell);
  table["rows"] = Json::array();
  for (int r = 0; r < 7; ++r) table["rows"].push_back(table["columns"]);
  const slides::RawSlideLayout rewritten = apply_visual_data_replacement_plan(source(elements), replacement_plan_of({table}));
  const Json out = source_elements_json(rewritten);
  // Stops the test before the indexing below, because reading past the end of a const JSON array
  // is undefined.
  ASSERT_EQ(out.size(), 4u);
  for (int i : {1, 2}) {
    EXPECT_EQ(out[i]["type"], "group");
    EXPECT_EQ(out[i]["name"], CONSUMED_VISUAL_SOURCE_NAME);
    EXPECT_EQ(out[i]["children"], Json::array());
  }
  EXPECT_EQ(out[3]["name"], "c");
  const Json& t = out[0];
  EXPECT_EQ(t["type"], "table");
  EXPECT_EQ(t["name"], "table") << "an anchor without a name gets the kind as its name";
  EXPECT_EQ(t["decorative"], false);
  // The maximum is the current count and the minimum is half of it rounded up: 5 columns give 3 to
  // 5, 7 rows give 4 to 7.
  EXPECT_EQ((std::vector<long long>{t["min_columns"].get<long long>(), t["max_columns"].get<long long>(),
                                    t["min_rows"].get<long long>(), t["max_rows"].get<long long>()}),
            (std::vector<long long>{3, 5, 4, 7}));
  // The cell's plain text comes back as a run that carries the font, while the colour stays on the
  // cell itself.
  EXPECT_EQ(t["columns"][0]["runs"][0]["text"], "x");
  EXPECT_EQ(t["columns"][0]["runs"][0]["font"]["bold"], true);
  EXPECT_EQ(t["columns"][0]["color"]["color"], "#FFEEDD");
}

// The replacement has no position or size, so both come from the anchor, along with its rotation
// and name.
TEST(VisualDataPlanApplication, ATextListKeepsItsAnchorsBoundsAndGetsItsLimits) {
  Json anchor = image(50, 60, 400, 200, "bullets");
  anchor["rotation"] = 3;
  // 41 characters, again odd, so that half of it has to be rounded.
  const std::string longest(41, 'x');
  const Json list{{"kind", "text-list"}, {"path", "elements.0"}, {"consumed_paths", Json::array()}, {"marker", "bullet"},
                  {"font", nullptr}, {"gap", 8}, {"marker_gap", 6}, {"items", {"one", longest, "three"}}};
  const Json out = source_elements_json(apply_visual_data_replacement_plan(source(Json::array({anchor})), replacement_plan_of({list})));
  const Json& l = out[0];
  EXPECT_EQ(l["type"], "text-list");
  EXPECT_EQ(l["position"], Json({{"x", 50}, {"y", 60}}));
  EXPECT_EQ(l["size"], Json({{"width", 400}, {"height", 200}}));
  EXPECT_EQ(l["rotation"], 3);
  EXPECT_EQ(l["name"], "bullets");
  // Three items give 2 to 3. Both length limits derive from the longest item, 41 characters giving
  // 21 to 41, so the minimum is no lower bound on the present items: "one" has only 3.
  EXPECT_EQ((std::vector<long long>{l["min_items"].get<long long>(), l["max_items"].get<long long>(),
                                    l["min_item_length"].get<long long>(), l["max_item_length"].get<long long>()}),
            (std::vector<long long>{2, 3, 21, 41}));
  ASSERT_EQ(l["items"][1].size(), 1u);
  EXPECT_EQ(l["items"][1][0]["text"], longest);
}

// An icon URL survives if the slide already uses it or if it lies in the static icon set. The last
// item starts with the static prefix but climbs out of it with `..`, so matching the prefix alone
// would not do.
TEST(VisualDataPlanApplication, InfographicAssetUrlsOutsideTheSlideAndIconSetBecomePlaceholders) {
  const Json picture = image(0, 0, 300, 200, "timeline");
  const Json slide_icon = image(400, 0, 40, 40, "slide_icon", false, true);
  Json infographic = collection_infographic(
      "elements.0", {{{"heading", "Own"}, {"icon", slide_icon["data"]}},
                     {{"heading", "Set"}, {"icon", "/static/icons/bold/rocket-bold.svg"}},
                     {{"heading", "Far"}, {"icon", {{"url", "https://tracker.example.test/pixel.png"}, {"color", "FFFFFF"}}}},
                     {{"heading", "Up"}, {"icon", "/static/icons/../../secrets.svg"}}});
  // The plan is applied without being validated first, so the URLs are replaced by the application
  // step itself.
  const Json out = source_elements_json(
      apply_visual_data_replacement_plan(source(Json::array({picture, slide_icon})), replacement_plan_of({infographic})));
  const Json& items = out[0]["data"]["items"];
  EXPECT_EQ(items[0]["icon"], slide_icon["data"]);
  EXPECT_EQ(items[1]["icon"], "/static/icons/bold/rocket-bold.svg");
  // The icon keeps the form it came in: an object has only its `url` exchanged, while a plain
  // string, as in the next item, is replaced whole.
  EXPECT_EQ(items[2]["icon"]["url"], CONTENT_ICON_PLACEHOLDER_URL);
  EXPECT_EQ(items[3]["icon"], CONTENT_ICON_PLACEHOLDER_URL);
  EXPECT_EQ(out[0]["data"]["type"], "timeline");
}

TEST(RendererInfographicData, CompactDataBecomesCatalogueData) {
  struct Case {
    const char* name;
    const char* compact;
    const char* expected;  // nullptr: refused
  };
  // In the accepted cases the variant becomes the type, and fields the target does not take are
  // dropped: the funnel loses title, focus and icon but keeps its value. The org chart stays a
  // flat list linked by `parent_id`. The mind map becomes a tree without ids, where an icon object
  // shrinks to its URL and a leaf gets an empty `items`. Gantt column names are wrapped as labels,
  // while the bars pass through unchanged.
  const Case cases[] = {
      {"a gauge", R"({"type": "metric", "variant": "gauge", "min_value": 0, "max_value": 10, "value": 4})",
       R"({"type": "gauge", "max_value": 10, "min_value": 0, "value": 4})"},
      {"a funnel keeps values",
       R"({"type": "collection", "variant": "vertical_funnel", "title": "T",
           "items": [{"heading": "Leads", "value": 80, "focus": "f", "icon": {"url": "/static/icons/bold/a-bold.svg", "color": "FFFFFF"}}]})",
       R"({"type": "vertical_funnel", "items": [{"value": 80, "heading": "Leads"}]})"},
      {"an org chart loses its icons",
       R"({"type": "graph", "variant": "org_chart", "items": [
           {"id": "ceo", "heading": "CEO", "icon": {"url": "/static/icons/bold/a-bold.svg", "color": "FFFFFF"}},
           {"id": "cto", "parent_id": "ceo", "heading": "CTO"}]})",
       R"({"type": "org_chart", "items": [{"id": "ceo", "heading": "CEO"}, {"id": "cto", "heading": "CTO", "parent_id": "ceo"}]})"},
      {"a mind map nests its nodes",
       R"({"type": "graph", "variant": "mind_map", "items": [
           {"id": "r", "heading": "Root", "icon": {"url": "/static/icons/bold/a-bold.svg", "color": "FFFFFF"}},
           {"id": "a", "parent_id": "r", "heading": "A"}]})",
       R"({"type": "mind_map", "items": [{"heading": "Root", "icon": "/static/icons/bold/a-bold.svg",
           "items": [{"heading": "A", "items": []}]}]})"},
      {"a mind map with an unknown parent",
       R"({"type": "graph", "variant": "mind_map", "items": [{"id": "r", "heading": "R"}, {"id": "a", "parent_id": "x"}]})",
       nullptr},
      {"a risk matrix of three items",
       R"({"type": "matrix", "variant": "risk_matrix", "center_label": "Risk",
           "items": [{"heading": "a"}, {"heading": "b"}, {"heading": "c"}]})",
       nullptr},
      {"a gantt chart labels its columns",
       R"({"type": "matrix", "variant": "gantt", "columns": ["Q1", "Q2"], "rows": [{"label": "Build", "items": [
           {"name": "MVP", "start": {"column": 0, "offset": 0}, "end": {"column": 1, "offset": 0.5}}]}]})",
       R"({"type": "gantt", "columns": [{"label": "Q1"}, {"label": "Q2"}], "rows": [{"label": "Build", "items": [
           {"name": "MVP", "start": {"column": 0, "offset": 0}, "end": {"column": 1, "offset": 0.5}}]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json compact = Json::parse(c.compact);
    if (!c.expected) {
      // Accepts an exception of any type, since the refusal may come from different checks; the
      // exact messages for mind maps are pinned in the next test.
      EXPECT_ANY_THROW(renderer_infographic_data(compact));
      continue;
    }
    const Json out = renderer_infographic_data(compact);
    // `nlohmann::json` sorts object keys, so parsing both sides into it makes the comparison
    // independent of key order. The dump is printed on failure to show the order actually
    // produced.
    EXPECT_EQ(nlohmann::json::parse(out.dump()), nlohmann::json::parse(c.expected)) << out.dump();
  }
}

// `FAIL()` returns from the test and does not throw, so the handlers can't swallow it. Only a
// `ValueError` is caught; another exception type fails the test.
TEST(RendererInfographicData, MindMapMessagesNameTheProblem) {
  try {
    visual_graph_to_mind_map_items(Json::array({{{"id", "r"}}, {{"id", "a"}, {"parent_id", "ghost"}}}));
    FAIL();
  } catch (const records::ValueError& e) {
    EXPECT_STREQ(e.what(), "mind map node 'a' has unknown parent");
  }
  try {
    // The only node is its own parent. Its parent id does exist, so the complaint is about the
    // absent root and not about an unknown parent.
    visual_graph_to_mind_map_items(Json::array({{{"id", "a"}, {"parent_id", "a"}}}));
    FAIL();
  } catch (const records::ValueError& e) {
    EXPECT_STREQ(e.what(), "mind map must contain a root node");
  }
}

using testing_prompts::rule_count;

// Adding, removing or moving a rule in the prompt means changing the count for its section here.
// The counts notice a lost rule; the quoted sentences notice a reworded one.
TEST(VisualDataPrompt, KeepsItsSectionsRuleCountsAndQuotedSentences) {
  const std::string& prompt = detect_visual_data_regions_system_prompt();
  // `rfind` with position 0 can match only at the very start, which makes this a prefix check that
  // does not scan the whole prompt.
  EXPECT_EQ(prompt.rfind("Identify existing visual regions that should become structured data or list elements.\n\n", 0), 0u);
  const std::pair<const char*, size_t> sections[] = {{"Steps:", 4},
                                                     {"Output and Bounds Rules:", 10},
                                                     {"Candidate Rules:", 23},
                                                     {"Classification Rules:", 16},
                                                     {"Extraction and Styling Rules:", 23}};
  for (const auto& [heading, count] : sections) EXPECT_EQ(rule_count(prompt, heading), count) << heading;
  // Adjacent literals join into one string, so each entry must occur in the prompt verbatim,
  // without a line break inside it.
  for (const char* quoted : {
           "Return position and size for every chart, infographic, and table in the same coordinate space as its "
           "selected candidate.",
           "Never reuse image-canvas bounds that cross or touch the panel edges.",
           "Return an empty replacements list when there is no confident match.",
           "Atomicity is mandatory for every replacement you emit: one table, chart, or infographic becomes exactly one "
           "typed replacement with all internal visual content.",
           "If none exists, return no replacement instead of replacing only part of the visual.",
           "do not switch structure or use text-list just to fit all source elements",
           "Never return both a parent and its descendant.",
           "Cycle only underspecified palettes.",
           "These metric renderers draw no text, so text_color is null.",
       })
    EXPECT_NE(prompt.find(quoted), std::string::npos) << quoted;
}

}  // namespace
}  // namespace qv::template_creation
