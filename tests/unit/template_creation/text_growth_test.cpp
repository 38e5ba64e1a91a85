#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/bounds/semantic_paths.hpp"
#include "template_creation/text_capacity/fixed_column_growth.hpp"
#include "template_creation/text_capacity/metric_value_reserve.hpp"
#include "template_creation/text_capacity/planned_text_capacity.hpp"
#include "template_creation/text_capacity/text_bounds_expansion.hpp"
#include "template_creation/text_capacity/text_capacity_plan_application.hpp"

namespace qv::template_creation {
namespace {

// The limits start at 5 and 1, values that the capacity formula would not give for the usual 200
// px box, so a rewritten maximum shows up in the checks.
Json text_at(double x, double y, double w, double h, const std::string& name = "body") {
  return {{"type", "text"},
          {"position", {{"x", x}, {"y", y}}},
          {"size", {{"width", w}, {"height", h}}},
          {"font", {{"size", 20}}},
          {"runs", Json::array({{{"text", "Hi"}}})},
          {"decorative", false},
          {"name", name},
          {"max_length", 5},
          {"min_length", 1}};
}
// The caller chooses the decorative flag because it decides whether a picture behind a text blocks
// its growth.
Json image_at(double x, double y, double w, double h, bool decorative) {
  return {{"type", "image"},
          {"position", {{"x", x}, {"y", y}}},
          {"size", {{"width", w}, {"height", h}}},
          {"data", "/static/a.png"},
          {"is_icon", false},
          {"decorative", decorative},
          {"name", "pic"}};
}
// The box of a vector comes from its four points, as it has no position or size, and it carries no
// decorative flag. A null fill leaves the key out, which makes the shape an outline without paint.
Json rect_at(double x, double y, double w, double h, const Json& fill = {{"color", "#FFFFFF"}}) {
  Json v = {{"type", "vector"},
            {"closed", true},
            {"points", Json::array({{{"x", x}, {"y", y}}, {{"x", x + w}, {"y", y}}, {{"x", x + w}, {"y", y + h}},
                                    {{"x", x}, {"y", y + h}}})}};
  if (!fill.is_null()) v["fill"] = fill;
  return v;
}

const GrowthDirections RIGHT{.right = true};

// The box that text element `index` of `elements` may grow into.
Bounds grown(Json elements, size_t index, const GrowthDirections& directions = RIGHT) {
  // The context points into this function's own copy of the elements, so it may be used only until
  // the function returns. The element itself is passed last because the expansion has to tell it
  // from its siblings.
  auto ctx = element_context_at_semantic_path(elements, "elements." + std::to_string(index));
  return expand_text_bounds(explicit_text_box(*ctx.element), ctx.siblings, ctx.boundary, directions, *ctx.element);
}

TEST(TextBoundsExpansion, NeighboursSurfacesAndPaint) {
  const Json text = text_at(100, 100, 200, 40);
  struct Case {
    const char* label;
    Json elements;
    size_t text_index;
    double right_edge;
  };
  // Growth stops 6 px before an obstacle: 400 - 6 = 394 for the neighbour, 550 - 6 = 544 for the
  // card's right edge, 520 - 6 = 514 for a blocking picture. The stage edge has no such gap. Order
  // in the array is paint order, so a shape listed before the text lies behind it. Shapes that
  // already overlap the text, lie on another line or have no paint do not block.
  const std::vector<Case> cases = {
      {"nothing beside it: the stage edge without margin", Json::array({text}), 0, 1280},
      {"a neighbour on the line", Json::array({text, image_at(400, 90, 100, 30, false)}), 0, 394},
      {"a neighbour on another line", Json::array({text, image_at(400, 150, 100, 30, false)}), 0, 1280},
      {"an overlapping neighbour", Json::array({text, image_at(250, 90, 300, 30, false)}), 0, 1280},
      {"a card behind", Json::array({rect_at(50, 50, 500, 300), text}), 1, 544},
      {"a decorative picture behind, reaching out of the card",
       Json::array({image_at(520, 100, 200, 40, true), rect_at(50, 50, 500, 300), text}), 2, 544},
      {"a decorative picture in front of the text",
       Json::array({rect_at(50, 50, 500, 300), text, image_at(520, 100, 200, 40, true)}), 1, 514},
      {"a vector behind the text carries no decorative flag",
       Json::array({rect_at(520, 100, 200, 40), rect_at(50, 50, 500, 300), text}), 2, 514},
      {"a content picture behind still blocks",
       Json::array({image_at(520, 100, 200, 40, false), rect_at(50, 50, 500, 300), text}), 2, 514},
      {"the text's own transparent outline", Json::array({rect_at(100.3, 99.8, 200.4, 40, nullptr), text}), 1, 1280},
      {"a paint-less vector on the line", Json::array({text, rect_at(400, 100, 50, 40, {{"opacity", 0}})}), 0, 1280},
      {"a slide-sized surface is no card", Json::array({rect_at(0, 0, 1280, 720), text}), 1, 1280},
  };
  // Only the right side was asked for, so the left edge and the height must stay as they were.
  for (const auto& c : cases) {
    const Bounds b = grown(c.elements, c.text_index);
    EXPECT_DOUBLE_EQ(b.right(), c.right_edge) << c.label;
    EXPECT_DOUBLE_EQ(b.x, 100) << c.label;
    EXPECT_DOUBLE_EQ(b.height, 40) << c.label;
  }
}

TEST(TextBoundsExpansion, EveryDirectionAndNestedBoundaries) {
  Json elements = Json::array({text_at(100, 100, 200, 40), image_at(10, 100, 50, 40, false),
                               image_at(100, 20, 200, 30, false), image_at(150, 600, 50, 50, false)});
  // The left picture ends at 60 and the upper one at 50, so the box starts at 66 and 56. It runs
  // to the stage edge, 1280 - 66 = 1214 wide, and down to 6 px above the picture at 600, 594 - 56
  // = 538 high.
  const Bounds all = grown(elements, 0, {.left = true, .right = true, .top = true, .bottom = true});
  EXPECT_EQ(all, (Bounds{66, 56, 1214, 538}));

  // Inside a group with a size, the group's box is the boundary.
  Json nested = Json::array({{{"type", "group"},
                              {"position", {{"x", 400}, {"y", 300}}},
                              {"size", {{"width", 300}, {"height", 100}}},
                              {"children", Json::array({text_at(10, 10, 100, 30)})}}});
  // A child's coordinates count from its group's corner, so the boundary is 300 by 100 starting at
  // 0. From 10, 10 that leaves 290 by 90, again with no gap at the boundary.
  auto ctx = element_context_at_semantic_path(nested, "elements.0.children.0");
  const Bounds b = expand_text_bounds(explicit_text_box(*ctx.element), ctx.siblings, ctx.boundary,
                                      {.right = true, .bottom = true}, *ctx.element);
  EXPECT_EQ(b, (Bounds{10, 10, 290, 90}));

  // A box already beyond its boundary keeps its place.
  Json outside = Json::array({text_at(1250, 100, 100, 40)});
  // The right edge at 1350 is already past 1280; clamping to the stage would shrink the box, which
  // growth must not do.
  EXPECT_EQ(grown(outside, 0, {.left = false, .right = true}), (Bounds{1250, 100, 100, 40}));
}

// Starts from an adjustment of elements.0 that asks for nothing; each key of the patch then
// replaces its default, so a test names only what it is about.
TextCapacityAdjustment capacity_adjustment(const Json& patch) {
  Json a = {{"path", "elements.0"},        {"left_characters", 0},
            {"right_characters", 0},       {"top_lines", 0},
            {"bottom_lines", 0},           {"horizontal_alignment", "preserve"},
            {"vertical_alignment", "preserve"}};
  for (auto& [k, v] : patch.items()) a[k] = v;
  return records::parse<TextCapacityAdjustment>(a);
}

// The refusal message for growing element 0 of `elements` (its own list), or "grew".
std::string refusal(const Json& elements, const TextCapacityAdjustment& a) {
  // The list includes element 0 itself, as the real sibling lists here do, so the planner must not
  // take the box for its own obstacle.
  std::vector<const Json*> siblings;
  for (const auto& s : elements) siblings.push_back(&s);
  try {
    // Only the refusal type is caught: another exception leaves the helper and fails the test
    // instead of passing as an answer.
    planned_text_capacity(elements[0], siblings, STAGE_BOUNDS, a);
  } catch (const TextCapacityGrowthNotApplicable& e) {
    return e.what();
  }
  return "grew";
}

TEST(PlannedTextCapacity, GrowsByRequestWithinSafeRoom) {
  Json elements = Json::array({text_at(100, 100, 200, 40)});
  std::vector<const Json*> siblings{&elements[0]};
  // Five characters are 5 * 11.6 = 58 px, so the width becomes 258. That holds 22 characters on
  // one line, and 85% of 22 is cut to 18.
  const auto planned = planned_text_capacity(elements[0], siblings, STAGE_BOUNDS, capacity_adjustment({{"right_characters", 5}}));
  EXPECT_EQ(planned.bounds, (Bounds{100, 100, 258, 40}));
  EXPECT_EQ(planned.max_length, 18);

  // One more line adds 24 px. The height of 64 holds two full lines of 17 characters, and 85% of
  // 34 is cut to 28.
  const auto two_lines = planned_text_capacity(elements[0], siblings, STAGE_BOUNDS, capacity_adjustment({{"bottom_lines", 1}}));
  EXPECT_EQ(two_lines.bounds, (Bounds{100, 100, 200, 64}));
  EXPECT_EQ(two_lines.max_length, 28);
}

TEST(PlannedTextCapacity, Refusals) {
  const Json text = text_at(100, 100, 100, 20);
  // Ten characters ask for 116 px. The text ends at 200, so a picture at 211 leaves 5 px after the
  // gap, which is refused. One at 217 leaves 11 px, which is accepted although it is far less than
  // the request.
  const auto grow_right = capacity_adjustment({{"right_characters", 10}});
  EXPECT_EQ(refusal(Json::array({text, image_at(211, 90, 50, 40, false)}), grow_right),
            "text capacity path has no meaningful safe expansion: elements.0");
  EXPECT_EQ(refusal(Json::array({text, image_at(217, 90, 50, 40, false)}), grow_right), "grew");
  // Rotation is judged by its size and not its sign, with a small tolerance: 0.5 is refused, -0.05
  // passes.
  Json rotated = text;
  rotated["rotation"] = 0.5;
  EXPECT_EQ(refusal(Json::array({rotated}), grow_right), "rotated text boxes cannot be expanded safely: elements.0");
  rotated["rotation"] = -0.05;
  EXPECT_EQ(refusal(Json::array({rotated}), grow_right), "grew");
  Json no_position = text;
  no_position.erase("position");
  EXPECT_EQ(refusal(Json::array({no_position}), grow_right), "text capacity path has no explicit bounds: elements.0");
  // A zero width is refused as having no meaningful expansion, not as missing bounds, even with
  // the stage free to its right.
  Json zero_width = text;
  zero_width["size"]["width"] = 0;
  EXPECT_EQ(refusal(Json::array({zero_width}), grow_right),
            "text capacity path has no meaningful safe expansion: elements.0");
}

// The one component lists only index 0, whatever paths are annotated, and the decorative flag is
// shared by all the annotations.
SemanticSlideManifest manifest_of(const std::vector<std::pair<std::string, std::string>>& annotations,
                                  bool decorative = false) {
  Json list = Json::array();
  for (const auto& [path, name] : annotations) list.push_back({{"path", path}, {"name", name}, {"decorative", decorative}});
  return records::parse<SemanticSlideManifest>(
      {{"id", "s"},
       {"description", "a slide for the test"},
       {"components", Json::array({{{"id", "c"}, {"description", "the whole slide"}, {"element_indices", {0}}}})},
       {"annotations", list}});
}

// Each adjustment is laid over defaults that ask for no change. The path has no default, so the
// caller must give it.
TextCapacityPlan capacity_plan_of(std::vector<Json> adjustments) {
  Json list = Json::array();
  for (auto& a : adjustments) {
    Json full = {{"left_characters", 0},     {"right_characters", 0},
                 {"top_lines", 0},           {"bottom_lines", 0},
                 {"horizontal_alignment", "preserve"}, {"vertical_alignment", "preserve"}};
    for (auto& [k, v] : a.items()) full[k] = v;
    list.push_back(full);
  }
  return records::parse<TextCapacityPlan>({{"adjustments", list}});
}

TEST(TextCapacityPlanApplication, GrowsAlignsAndFails) {
  Json elements = Json::array({text_at(100, 100, 200, 40), text_at(100, 300, 200, 40)});
  // The extra unit key shows that growth replaces the whole position object: it is gone from the
  // expected value below.
  elements[0]["position"]["unit"] = "px";
  const auto pending = apply_text_capacity_plan(
      elements,
      capacity_plan_of({{{"path", "elements.0"}, {"right_characters", 5}, {"horizontal_alignment", "center"}},
               {{"path", "elements.1"}, {"vertical_alignment", "bottom"}}}),
      {});
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(elements[0]["position"], Json::parse(R"({"x":100.0,"y":100.0})"));
  EXPECT_EQ(elements[0]["size"], Json::parse(R"({"width":258.0,"height":40.0})"));
  EXPECT_EQ(elements[0]["max_length"], 18);
  EXPECT_EQ(elements[0]["min_length"], 1);
  // An axis left at "preserve" writes no key, so each alignment holds only the direction that was
  // asked for. The second element asks for no growth and keeps its width.
  EXPECT_EQ(elements[0]["alignment"], Json::parse(R"({"horizontal":"center"})"));
  EXPECT_EQ(elements[1]["alignment"], Json::parse(R"({"vertical":"bottom"})"));
  EXPECT_EQ(elements[1]["size"]["width"], 200);

  // The two failures differ in type: a box without room is a refused growth, while a path that
  // leads to no element is a geometry error.
  Json blocked = Json::array({text_at(100, 100, 100, 20), image_at(211, 90, 50, 40, false)});
  EXPECT_THROW(apply_text_capacity_plan(blocked, capacity_plan_of({{{"path", "elements.0"}, {"right_characters", 9}}}), {}),
               TextCapacityGrowthNotApplicable);
  EXPECT_THROW(apply_text_capacity_plan(blocked, capacity_plan_of({{{"path", "elements.7"}, {"right_characters", 9}}}), {}),
               TemplateGeometryError);
}

TEST(TextCapacityPlanApplication, FixedColumnReflowRequests) {
  // A column of two texts: growing the first one downwards would run into the second.
  Json column = Json::array({text_at(100, 100, 200, 24), text_at(100, 130, 200, 24)});
  // Paths in this set may hand their downward growth to the column; for them a lack of room below
  // is returned as pending and not thrown.
  const SemanticPathSet reflow{"elements.0"};

  Json blocked = column;
  auto pending = apply_text_capacity_plan(blocked, capacity_plan_of({{{"path", "elements.0"}, {"bottom_lines", 2}}}), reflow);
  EXPECT_EQ(pending, SemanticPathSet{"elements.0"});
  EXPECT_EQ(blocked, column);  // left for the column to grow

  // The two directions part ways: ten characters widen the box by 116 px at once, while the height
  // stays at 24 and the two lines are returned as pending.
  Json sideways = column;
  pending = apply_text_capacity_plan(
      sideways, capacity_plan_of({{{"path", "elements.0"}, {"bottom_lines", 2}, {"right_characters", 10}}}), reflow);
  EXPECT_EQ(pending, SemanticPathSet{"elements.0"});
  EXPECT_EQ(sideways[0]["size"], Json::parse(R"({"width":316.0,"height":24.0})"));

  // With the second text at 300 there is room below, so the box grows directly, 24 + 2 * 24 = 72,
  // and nothing is left pending even though its path is in the set.
  Json free = Json::array({text_at(100, 100, 200, 24), text_at(100, 300, 200, 24)});
  pending = apply_text_capacity_plan(free, capacity_plan_of({{{"path", "elements.0"}, {"bottom_lines", 2}}}), reflow);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(free[0]["size"]["height"], 72.0);

  // Outside the reflow set the same refusal fails the application.
  Json strict = column;
  EXPECT_THROW(apply_text_capacity_plan(strict, capacity_plan_of({{{"path", "elements.0"}, {"bottom_lines", 2}}}), {}),
               TextCapacityGrowthNotApplicable);
}

TEST(TextCapacityPlanApplication, ReflowPathsComeFromColumnLeavesOfAnnotatedTexts) {
  const Json elements = Json::array({text_at(0, 0, 10, 10), text_at(0, 20, 10, 10), image_at(0, 40, 10, 10, false),
                                     text_at(0, 60, 10, 10), text_at(0, 80, 10, 10)});
  // The column mixes what must be told apart: a single annotated text (0), a picture (2), a leaf
  // of two texts (3 and 4), a nested row and a text without annotation (1). Only the first
  // qualifies, and not when its annotation is decorative.
  const auto plan = records::parse<FlexibleSlidePlan>(Json::parse(R"({"regions":[{"component_id":"c",
    "root_flow_id":"col","flows":[
      {"id":"col","name":"col","mode":"column","items":[{"indices":[0]},{"indices":[2]},{"indices":[3,4]},{"flow_id":"row"},{"indices":[1]}]},
      {"id":"row","name":"row","mode":"row","items":[{"indices":[4]},{"indices":[3]}]}]}]})"));
  auto manifest = manifest_of({{"elements.0", "a"}, {"elements.2", "pic"}, {"elements.3", "c"}, {"elements.4", "d"}});
  EXPECT_EQ(fixed_column_vertical_reflow_paths(plan, manifest, elements), SemanticPathSet{"elements.0"});
  EXPECT_TRUE(fixed_column_vertical_reflow_paths(plan, manifest_of({{"elements.0", "a"}}, true), elements).empty());

  // For a path in the reflow set the downward lines are cleared so that geometry alone handles the
  // sideways part; a path outside the set keeps both requests.
  const auto a = capacity_adjustment({{"bottom_lines", 2}, {"right_characters", 3}});
  const auto horizontal = geometry_text_capacity_adjustment(a, {"elements.0"});
  EXPECT_EQ(horizontal.bottom_lines, 0);
  EXPECT_EQ(horizontal.right_characters, 3);
  EXPECT_EQ(geometry_text_capacity_adjustment(a, {"elements.1"}).bottom_lines, 2);
}

TEST(FixedColumnGrowth, GrowsRequestedLeavesToTheirTargetLines) {
  Json children = Json::array({text_at(0, 0, 200, 24), text_at(0, 30, 200, 24), image_at(0, 60, 50, 50, false),
                               text_at(0, 120, 0, 24)});
  // The indices 3 to 7 are numbers of slide elements, not positions in children. Items, children
  // and initial boxes match by position, so the leaf with 6 and 7 belongs to the fourth child.
  const auto items = records::parse<FlexibleFlowNodePlan>(Json::parse(R"({"id":"col","name":"col","mode":"column",
    "items":[{"indices":[3]},{"indices":[4]},{"indices":[5]},{"indices":[6,7]}]})")).items;
  const std::vector<MaybeBounds> initial{Bounds{0, 0, 200, 24}, Bounds{0, 30, 200, 24}, Bounds{0, 60, 50, 50},
                                         Bounds{0, 120, 150, 24}};
  // The requests map an element index to extra lines. For index 3, one present line plus two makes
  // three, 72 px. Index 5 is a picture, so its request changes nothing.
  apply_requested_fixed_column_vertical_growth(children, items, initial, {{3, 2}, {5, 4}, {6, 1}, {7, 11}});
  EXPECT_EQ(children[0]["size"]["height"], 72.0);
  EXPECT_EQ(children[0]["max_length"], 43);  // 17 characters on 3 lines, 85%
  EXPECT_EQ(children[1]["size"]["height"], 24);  // nothing requested
  EXPECT_EQ(children[1]["max_length"], 5);
  EXPECT_FALSE(children[2].contains("max_length"));
  // The largest request of a leaf counts, capped at 12 lines; width 0 is measured as the snapshot's.
  EXPECT_EQ(children[3]["size"]["height"], 288.0);
  EXPECT_EQ(children[3]["max_length"], 10);  // its own zero width holds one character per line
}

TEST(MetricValueReserve, WidensSingleLineMetricValues) {
  // The alignment decides which edge stays fixed, so both the left edge and the width are checked.
  struct Case {
    const char* label;
    std::string name;
    Json alignment;
    double x, width;
  };
  // 70.59 is 60 / 0.85 to two decimals, 10.59 px more. Right alignment moves the left edge by all
  // of it, to 489.41; centring moves it by half, to 494.71. A name with a prefix before
  // metric_value counts as well.
  const std::vector<Case> cases = {
      {"left aligned grows right", "metric_value", nullptr, 500, 70.59},
      {"right aligned grows left", "metric_value", "right", 489.41, 70.59},
      {"centred grows both ways", "revenue_metric_value", "center", 494.71, 70.59},
      {"other names are left alone", "metric_label", nullptr, 500, 60},
  };
  for (const auto& c : cases) {
    Json elements = Json::array({text_at(500, 100, 60, 24, c.name)});
    if (!c.alignment.is_null()) elements[0]["alignment"] = {{"horizontal", c.alignment}};
    reserve_single_line_text_overflow_space(elements, manifest_of({{"elements.0", c.name}}), capacity_plan_of({}));
    EXPECT_DOUBLE_EQ(elements[0]["position"]["x"].get<double>(), c.x) << c.label;
    EXPECT_DOUBLE_EQ(elements[0]["size"]["width"].get<double>(), c.width) << c.label;
    // The wider box is spare room for drawing the same text, so the maximum length must not rise
    // with it.
    EXPECT_EQ(elements[0]["max_length"], 5) << c.label;
  }

  // A box that the plan already grows gets no reserve on top.
  Json grows = Json::array({text_at(500, 100, 60, 24, "metric_value")});
  reserve_single_line_text_overflow_space(grows, manifest_of({{"elements.0", "metric_value"}}),
                                          capacity_plan_of({{{"path", "elements.0"}, {"right_characters", 2}}}));
  EXPECT_EQ(grows[0]["size"]["width"], 60);

  // At 48 px the box holds two lines, and the reserve is only for single-line values.
  Json two_lines = Json::array({text_at(500, 100, 60, 48, "metric_value")});
  reserve_single_line_text_overflow_space(two_lines, manifest_of({{"elements.0", "metric_value"}}), capacity_plan_of({}));
  EXPECT_EQ(two_lines[0]["size"]["width"], 60);

  // The full reserve would end at 570.59, but the picture at 568 limits the right edge to 562.
  Json tight = Json::array({text_at(500, 100, 60, 24, "metric_value"), image_at(568, 100, 40, 24, false)});
  reserve_single_line_text_overflow_space(tight, manifest_of({{"elements.0", "metric_value"}}), capacity_plan_of({}));
  EXPECT_DOUBLE_EQ(tight[0]["size"]["width"].get<double>(), 62);  // stops 6 px before the neighbour
  // Here the gap before the picture ends at 560, exactly the present right edge, so nothing can be
  // gained.
  Json no_room = Json::array({text_at(500, 100, 60, 24, "metric_value"), image_at(566, 100, 40, 24, false)});
  reserve_single_line_text_overflow_space(no_room, manifest_of({{"elements.0", "metric_value"}}), capacity_plan_of({}));
  EXPECT_EQ(no_room[0]["size"]["width"], 60);  // 0.5 px or less is not worth a change
}

}  // namespace
}  // namespace qv::template_creation
