/*
 * Checks geometry, path, naming and paint helpers on small JSON literals. Most tests are tables: a
 * row holds an input and its expected result, a loop runs the helper, and the input is usually
 * printed on failure so that the broken row can be found. Faults arrive as TemplateGeometryError
 * and are compared by message, because the wording is what tells one fault from another. The tests
 * share no state: each builds its own tree, and the element pointers handed back by the path
 * lookup refer into that tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/bounds.hpp"
#include "template_creation/bounds/element_tree.hpp"
#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/bounds/safe_identifier.hpp"
#include "template_creation/bounds/semantic_paths.hpp"
#include "template_creation/bounds/vector_paint.hpp"

namespace qv::template_creation {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Writes an absent box as "null" so that one table can hold both kinds of result. The comparison
// is on text, so key order and the ".0" of whole numbers count too.
std::string bounds_text(const MaybeBounds& b) {
  if (!b) return "null";
  return bounds_to_json(*b).dump();
}

TEST(ElementBounds, ShapesOfElements) {
  // A vector's box comes from its points and ignores its position, and a flat side is raised to 1.
  // Points with a non-numeric coordinate, true included, are dropped: (30,40) and (20,10) remain,
  // giving 20,10 with size 10 by 30. Children are offset by their group, so x is 100+10=110. A
  // sized container is not widened by its child, while a sized group is: 0..10 joined with 20..30
  // gives 30. A missing position counts as zero, but an unusable size or an empty group gives no
  // box.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"type":"vector","points":[{"x":10,"y":5},{"x":110,"y":5}],"position":{"x":500,"y":500}})",
       R"({"x":10.0,"y":5.0,"width":100.0,"height":1.0})"},
      {R"({"type":"vector","points":[{"x":"a","y":1},{"x":true,"y":2},{"x":30,"y":40},{"x":20,"y":10}]})",
       R"({"x":20.0,"y":10.0,"width":10.0,"height":30.0})"},
      {R"({"type":"group","position":{"x":100,"y":50},"children":[
          {"type":"text","position":{"x":10,"y":10},"size":{"width":200,"height":40}}]})",
       R"({"x":110.0,"y":60.0,"width":200.0,"height":40.0})"},
      {R"({"type":"container","position":{"x":5,"y":5},"size":{"width":50,"height":50},
          "child":{"type":"text","position":{"x":0,"y":0},"size":{"width":500,"height":500}}})",
       R"({"x":5.0,"y":5.0,"width":50.0,"height":50.0})"},
      {R"({"type":"group","position":{"x":0,"y":0},"size":{"width":10,"height":10},"children":[
          {"type":"text","position":{"x":20,"y":20},"size":{"width":10,"height":10}}]})",
       R"({"x":0.0,"y":0.0,"width":30.0,"height":30.0})"},
      {R"({"type":"text","size":{"width":0,"height":0.2}})", R"({"x":0.0,"y":0.0,"width":1.0,"height":1.0})"},
      {R"({"type":"text","position":{"x":3},"size":{"width":"wide","height":10}})", "null"},
      {R"({"type":"group","children":[]})", "null"},
  };
  for (const auto& [element, expected] : cases) EXPECT_EQ(bounds_text(element_bounds(parse(element))), expected) << element;

  // Absent boxes are skipped by the merge, and when nothing remains the result is absent rather
  // than a box of zeros.
  EXPECT_EQ(merge_bounds({element_bounds(parse(R"({"type":"group"})")), std::nullopt}), std::nullopt);
  // The right edge is 20+0.5=20.5. Raising the small box to the minimum side of 1 before merging
  // would give 21 instead.
  EXPECT_EQ(bounds_text(merge_bounds({Bounds{0, 0, 10, 10}, std::nullopt, Bounds{20, 5, 0.5, 0.5}})),
            R"({"x":0.0,"y":0.0,"width":20.5,"height":10.0})");
  EXPECT_EQ(offset_bounds(std::nullopt, 3, 4), std::nullopt);
}

TEST(ElementBounds, OverlapAndContainment) {
  EXPECT_FALSE(ranges_overlap(0, 10, 10, 20));  // touching only
  EXPECT_TRUE(ranges_overlap(0, 10, 9.9, 20));
  EXPECT_FALSE(bounds_overlap({0, 0, 10, 10}, {10, 0, 10, 10}));
  EXPECT_TRUE(bounds_overlap({0, 0, 10, 10}, {5, 5, 10, 10}));
  // Each edge may stick out by half a unit: the left edge at -0.5 and the bottom at 10+90.5=100.5
  // both pass. The next two lines go 0.1 further, first on the left and then at the bottom with
  // 100.6, and fail.
  EXPECT_TRUE(bounds_contains({0, 0, 100, 100}, {-0.5, 10, 100.5, 90.5}));
  EXPECT_FALSE(bounds_contains({0, 0, 100, 100}, {-0.6, 10, 50, 50}));
  EXPECT_FALSE(bounds_contains({0, 0, 100, 100}, {10, 10, 50, 90.6}));
}

TEST(ElementBounds, FiniteNumberChecks) {
  EXPECT_NO_THROW(require_finite_numbers(parse(R"({"x":1,"y":2.5})"), "position"));
  // JSON text has no notation for infinity, so the value is put in after parsing.
  Json infinite = parse(R"({"x":1})");
  infinite["y"] = std::numeric_limits<double>::infinity();
  try {
    require_finite_numbers(infinite, "position");
    // Reached only if nothing was thrown; without it a helper that accepted the value would pass
    // unnoticed.
    FAIL();
  } catch (const TemplateGeometryError& e) {
    EXPECT_STREQ(e.what(), "position must contain only finite numbers");
  }
  // A bool, a numeric string and an array are refused with the "only numbers" wording, which is
  // kept apart from the "finite" one. The array holds numbers, yet it is not an object of named
  // values.
  for (const char* bad : {R"({"width":true})", R"({"width":"10"})", R"([1,2])"}) {
    try {
      require_finite_numbers(parse(bad), "size");
      FAIL() << bad;
    } catch (const TemplateGeometryError& e) {
      EXPECT_STREQ(e.what(), "size must contain only numbers");
    }
  }
  // A bool is not read as 1, which matches the refusal of {"width":true} above.
  EXPECT_EQ(coerce_number(Json(true)), std::nullopt);
  EXPECT_EQ(coerce_number(Json(3)), 3.0);
}

TEST(ElementBounds, RoundingIsCorrectlyRounded) {
  EXPECT_EQ(round_to_2_decimals(70.58823529411765), 70.59);
  EXPECT_EQ(round_to_2_decimals(0.125), 0.12);  // an exact tie goes to even
  EXPECT_EQ(round_to_2_decimals(2.675), 2.67);  // the double lies just below the tie
  // The double nearest to 1.005 is slightly smaller than it, so the value rounds towards -1.0 and
  // not to -1.01.
  EXPECT_EQ(round_to_2_decimals(-1.005), -1.0);
}

TEST(ElementTree, ChildrenOrderAndPreOrderWalk) {
  // The first element lists its child fields in the reverse of the order expected from the walk,
  // so following the JSON order would fail. The walk takes children, elements, child, item and
  // finishes each subtree before the next sibling: k1a comes before k2. The number 3 and the
  // string "skip" are not objects and are passed over.
  Json elements = parse(R"([
    {"type":"group","name":"g","item":{"name":"i"},"child":{"name":"c"},"elements":[{"name":"e"}],
     "children":[{"name":"k1","children":[{"name":"k1a"}]},3,{"name":"k2"}]},
    "skip",
    {"name":"last"}])");
  std::vector<std::string> names;
  for (const Json* e : walk_element_dicts(elements)) names.push_back(e->value("name", ""));
  EXPECT_EQ(names, (std::vector<std::string>{"g", "k1", "k1a", "k2", "e", "c", "i", "last"}));
  // Only direct object children count: k1, k2, e, c and i. The 3 is left out, and k1a belongs to
  // k1.
  EXPECT_EQ(element_children(elements[0]).size(), 5u);
}

TEST(SemanticPaths, ResolvesAndReportsContext) {
  Json elements = parse(R"([
    {"type":"text","name":"t0"},
    {"type":"group","position":{"x":0,"y":0},"size":{"width":300,"height":200},"children":[
      {"type":"container","child":{"type":"text","name":"deep"}},
      {"type":"flex","size":{"width":120,"height":80},"children":[{"type":"text","name":"f0"},{"type":"image","name":"f1"}]}]}])");

  EXPECT_EQ(element_at_semantic_path(elements, "elements.1.children.0.child")["name"], "deep");
  EXPECT_EQ(element_at_semantic_path(std::as_const(elements), "elements.0")["name"], "t0");

  auto top = element_context_at_semantic_path(elements, "elements.0");
  // A top-level element has no enclosing element, so its boundary is the whole stage. Its siblings
  // include the element itself, hence 2.
  EXPECT_EQ(top.boundary, STAGE_BOUNDS);
  EXPECT_EQ(top.siblings.size(), 2u);
  // Compares addresses: the context points into the caller's tree and does not hold a copy.
  EXPECT_EQ(top.element, &elements[0]);

  auto deep = element_context_at_semantic_path(elements, "elements.1.children.0.child");
  EXPECT_EQ(deep.boundary, (Bounds{0, 0, 300, 200}));  // the container has no size of its own
  // ASSERT stops the test here if the list is empty, because the next line reads its first entry.
  ASSERT_EQ(deep.siblings.size(), 1u);
  EXPECT_EQ(deep.siblings[0], deep.element);

  auto in_flex = element_context_at_semantic_path(elements, "elements.1.children.1.children.1");
  // The flex has its own size, so it takes the place of the 300 by 200 group as the boundary.
  EXPECT_EQ(in_flex.boundary, (Bounds{0, 0, 120, 80}));
  EXPECT_EQ(in_flex.siblings.size(), 2u);
  EXPECT_EQ((*in_flex.element)["name"], "f1");
}

TEST(SemanticPaths, FailuresNameThePath) {
  Json elements = parse(R"([{"type":"text"},{"type":"group","children":[5]},{"type":"container"}])");
  // A path of the wrong form is "invalid"; a well-formed one that leads to no object "does not
  // resolve". The two forms of lookup differ when the child field is absent: for elements.2.child
  // the plain one says "does not resolve" and the context one says "invalid". The long index
  // exceeds a 64-bit integer and must end as unresolved, not wrap round to a real position.
  const std::vector<std::tuple<const char*, bool, std::string>> cases = {
      // path, context form, message
      {"elements", false, "invalid semantic element path elements"},
      {"items.0", false, "invalid semantic element path items.0"},
      {"elements.x", false, "invalid semantic element path elements.x"},
      {"elements.1.children", false, "invalid semantic element path elements.1.children"},
      {"elements.1.kids.0", false, "invalid semantic element path elements.1.kids.0"},
      {"elements.9", false, "semantic path elements.9 does not resolve to an element"},
      {"elements.1.children.0", false, "semantic path elements.1.children.0 does not resolve to an element"},
      {"elements.1.children.4", false, "semantic path elements.1.children.4 does not resolve to an element"},
      {"elements.2.child", false, "semantic path elements.2.child does not resolve to an element"},
      {"elements.2.child", true, "invalid semantic element path elements.2.child"},
      {"elements.0.children.0", true, "invalid semantic element path elements.0.children.0"},
      {"elements.1.children.0", true, "semantic path elements.1.children.0 does not resolve to an element"},
      {"elements.99999999999999999999999", true,
       "semantic path elements.99999999999999999999999 does not resolve to an element"},
  };
  for (const auto& [path, context, message] : cases) {
    try {
      if (context) element_context_at_semantic_path(elements, path);
      else element_at_semantic_path(elements, path);
      // A non-fatal failure, so the remaining rows still run when one path is wrongly accepted.
      ADD_FAILURE() << path;
    } catch (const TemplateGeometryError& e) {
      EXPECT_EQ(e.what(), message) << path;
    }
  }
}

TEST(SemanticPaths, SortsNumbersByValueAndBeforeWords) {
  std::vector<std::string> paths{"elements.10", "elements.2.children.1", "elements.2", "elements.2.child",
                                 "elements.2.children.0", "elements.1"};
  // Segments are compared one by one, numbers by value, so 2 sorts before 10 although "10" is
  // smaller as text. A path sorts before its own extensions, and "child" before "children".
  sort_semantic_paths(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"elements.1", "elements.2", "elements.2.child", "elements.2.children.0",
                                             "elements.2.children.1", "elements.10"}));
  EXPECT_TRUE(semantic_path_less("elements.3.1", "elements.3.child"));
  EXPECT_EQ(semantic_path_top_level_index("elements.12.child"), 12u);
}

TEST(SafeIdentifier, NormalisesFreeText) {
  // Letters become lower case, runs of other characters become one underscore, and underscores at
  // the ends go. The fallback is used whole when nothing is left, and as a prefix when the name
  // would start with a digit. The non-ASCII first letter is dropped, not transliterated, and the
  // result is cut at 80 characters.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"  Card Title 2 ", "field", "card_title_2"},
      {"__Hero--Image__", "field", "hero_image"},
      {"3 columns", "layout", "layout_3_columns"},
      {"", "content", "content"},
      {"!!!", "content", "content"},
      {"Überblick", "content", "berblick"},
      {std::string(100, 'a'), "content", std::string(80, 'a')},
  };
  for (const auto& [value, fallback, expected] : cases) EXPECT_EQ(safe_identifier(value, fallback), expected) << value;
}

TEST(VectorPaint, VisibilityAndTextOutlines) {
  // The paint rule applies to vectors; a text passes without any. A fill, stroke or shadow makes a
  // vector visible unless its opacity is zero or below, or the stroke width is 0. Width and
  // opacity left out do not hide it, and a null fill does not stop the shadow from counting.
  const std::vector<std::pair<const char*, bool>> visibility = {
      {R"({"type":"text"})", true},
      {R"({"type":"vector"})", false},
      {R"({"type":"vector","fill":{"color":"#000000"}})", true},
      {R"({"type":"vector","fill":{"color":"#000000","opacity":0}})", false},
      {R"({"type":"vector","stroke":{"color":"#000000","width":0}})", false},
      {R"({"type":"vector","stroke":{"color":"#000000","width":1,"opacity":-1}})", false},
      {R"({"type":"vector","stroke":{"color":"#000000"}})", true},
      {R"({"type":"vector","fill":null,"shadow":{"color":"#000000","opacity":0.2}})", true},
  };
  for (const auto& [element, visible] : visibility) EXPECT_EQ(vector_has_visible_paint(parse(element)), visible) << element;

  const Json text = parse(R"({"type":"text"})");
  const Bounds box{10, 10, 100, 40};
  // Differs from the first box by 0.4 in x and y and by 0.5 in width and height, which still
  // counts as the same place. The height of 40.6 used further down is 0.6 off and does not.
  const Bounds near{10.4, 9.6, 100.5, 39.5};
  // An outline stays a twin with a stroke that has only a width, or with a fill at opacity 0; a
  // coloured fill ends the match. The other element must also be a text, even when the boxes are
  // equal.
  EXPECT_TRUE(vector_is_text_bounds_twin(parse(R"({"type":"vector","stroke":{"width":1}})"), text, box, near));
  EXPECT_TRUE(vector_is_text_bounds_twin(parse(R"({"type":"vector","fill":{"opacity":0}})"), text, box, near));
  EXPECT_FALSE(vector_is_text_bounds_twin(parse(R"({"type":"vector","fill":{"color":"#FFFFFF"}})"), text, box, near));
  EXPECT_FALSE(vector_is_text_bounds_twin(parse(R"({"type":"vector"})"), text, box, Bounds{10, 10, 100, 40.6}));
  EXPECT_FALSE(vector_is_text_bounds_twin(parse(R"({"type":"vector"})"), parse(R"({"type":"image"})"), box, box));
}

}  // namespace
}  // namespace qv::template_creation
