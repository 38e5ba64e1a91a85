/*
 * Checks how a textual path such as components[0].elements[1] is turned into the element it names,
 * how editable elements are listed with their paths, and how an element's content, style and
 * limits are summarised. The path, listing and first summary checks share one deliberately damaged
 * tree, and the listing test feeds its paths back into the resolver, so both must number entries
 * alike. The other tests parse small literals and mostly compare whole JSON results, so an extra
 * or missing key fails them too.
 */
#include "chat/elements/element_paths.hpp"

#include <gtest/gtest.h>

#include "chat/elements/editable_elements.hpp"
#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;
using testing::refusal;

// Junk entries keep their positions: the image is children[2] because the string before it
// occupies index 1. Component 0 has a numeric id, component 1 has no id and a string for its
// elements, and component 2 is no object. The expected paths and counts below depend on this
// layout.
Json sample_tree() {
  return J(R"({"id": "slide", "elements": [{"type": "vector", "points": []}],
    "components": [
      {"id": 5, "description": "Card", "elements": [
         {"type": "text", "name": "title", "runs": [{"text": "Hello"}]},
         {"type": "flex", "children": [{"type": "text", "id": "a"}, "junk", {"type": "image", "data": "x"},
                                       {"type": "container", "child": {"type": "text", "id": "deep"}}]}]},
      {"description": "no id", "elements": "none"},
      "junk"]})");
}

// A path is walked segment by segment: a list name with an index, or a bare child for what a
// container holds. The first case goes from component 0 to its flex, then to the third child.
TEST(ElementPaths, Resolves) {
  Json tree = sample_tree();
  EXPECT_EQ(resolve_element_path(tree, "components[0].elements[1].children[2]")["type"], "image");
  EXPECT_EQ(resolve_element_path(tree, "components[0].elements[1].children[3].child")["id"], "deep");
  EXPECT_EQ(resolve_element_path(tree, "elements[0]")["type"], "vector");
  // The result is the stored object itself, so callers can edit it in place.
  resolve_element_path(tree, "components[0].elements[0]")["name"] = "renamed";
  EXPECT_EQ(tree["components"][0]["elements"][0]["name"], "renamed");
}

// A bad index is a well-formed segment whose position is beyond the list or holds junk, as
// children[1] does. A bad segment has a wrong name, a malformed index or a parent without such a
// list, as elements[0] under component 1. The message quotes the failing segment, not the whole
// path, and a trailing dot leaves an empty segment. An index with too many digits for an integer
// is refused like one out of range.
TEST(ElementPaths, Refusals) {
  const Json tree = sample_tree();
  const std::pair<const char*, const char*> cases[] = {
      {"components[0]", "Path does not resolve to an element."},
      {"components[9].elements[0]", "Invalid element path index: components[9]"},
      {"components[0].element[0]", "Invalid element path segment: element[0]"},
      {"components[0].elements[0].child", "Invalid element path segment: child"},
      {"", "Invalid element path segment: "},
      {"components[0].", "Invalid element path segment: "},
      {"components[-1].elements[0]", "Invalid element path segment: components[-1]"},
      {"components[ 0].elements[0]", "Invalid element path segment: components[ 0]"},
      {"components[0].elements[1].children[1]", "Invalid element path index: children[1]"},
      {"components[1].elements[0]", "Invalid element path segment: elements[0]"},
      {"components[2]", "Invalid element path index: components[2]"},
      {"components[99999999999999999999999].elements[0]", "Invalid element path index: components[99999999999999999999999]"},
      {"components[0].elements[1].children[0].children[0]", "Invalid element path segment: children[0]"},
  };
  for (const auto& [path, message] : cases)
    EXPECT_EQ(refusal([&] { resolve_element_path(tree, path); }), message) << path;
}

// The leading component segment is enough: components[0].bogus gives an id although it would not
// resolve. The number 5 comes back as text, and a missing id, a junk component or an unreadable
// path gives nullopt, not an error.
TEST(ElementPaths, ComponentIds) {
  const Json tree = sample_tree();
  EXPECT_EQ(component_id_for_path(tree, "elements[0]"), std::nullopt);
  EXPECT_EQ(component_id_for_path(tree, "components[0].elements[1]"), "5");
  EXPECT_EQ(component_id_for_path(tree, "components[0].bogus"), "5");
  EXPECT_EQ(component_id_for_path(tree, "components[1].elements[0]"), std::nullopt);
  EXPECT_EQ(component_id_for_path(tree, "components[2].elements[0]"), std::nullopt);
  EXPECT_EQ(component_id_for_path(tree, "components[7]"), std::nullopt);
  EXPECT_EQ(component_id_for_path(tree, "nonsense"), std::nullopt);
}

// Slide-level elements come first, then components depth first, a parent ahead of its children. By
// default the flex and the container are left out but still descended into; passing true lists
// them as well.
TEST(EditableElements, ListingOrderPathsAndVisualElements) {
  const Json tree = sample_tree();
  auto paths = [](const Json& listing) {
    std::vector<std::string> out;
    for (const auto& entry : listing) out.push_back(entry["path"].get<std::string>() + " " + entry["type"].get<std::string>());
    return out;
  };
  EXPECT_EQ(paths(collect_editable_elements(tree)),
            (std::vector<std::string>{"elements[0] vector", "components[0].elements[0] text",
                                      "components[0].elements[1].children[0] text",
                                      "components[0].elements[1].children[2] image",
                                      "components[0].elements[1].children[3].child text"}));
  EXPECT_EQ(paths(collect_editable_elements(tree, true)),
            (std::vector<std::string>{"elements[0] vector", "components[0].elements[0] text",
                                      "components[0].elements[1] flex", "components[0].elements[1].children[0] text",
                                      "components[0].elements[1].children[2] image",
                                      "components[0].elements[1].children[3] container",
                                      "components[0].elements[1].children[3].child text"}));
  const Json listing = collect_editable_elements(tree, true);
  // A slide-level element is listed with an empty component id, where component_id_for_path gives
  // nullopt.
  EXPECT_EQ(listing[0]["component_id"], "");
  EXPECT_EQ(listing[1], J(R"({"path": "components[0].elements[0]", "component_id": "5", "type": "text",
                              "name": "title", "decorative": null, "content_editable": true, "geometry_editable": true,
                              "content": {"text": "Hello"}, "style": {}, "limits": {}})"));
  EXPECT_EQ(listing[2]["content_editable"], false);
  EXPECT_EQ(listing[2]["content"], nullptr);
  // Every listed path resolves back to the element it lists.
  for (const auto& entry : listing)
    EXPECT_EQ(resolve_element_path(tree, entry["path"].get<std::string>())["type"], entry["type"]);
}

// Unlike the listing, a summary keeps the id in its stored JSON type. Elements that are not a list
// count as zero, and a component that is no object is dropped.
TEST(EditableElements, ComponentSummaries) {
  EXPECT_EQ(compact_components(sample_tree()), J(R"([
      {"component_id": 5, "description": "Card", "element_count": 2, "element_types": ["text", "flex"]},
      {"component_id": null, "description": "no id", "element_count": 0, "element_types": []}])"));
  // The count of 2 includes the stray 3, but types are taken from objects, and the one object has
  // no type.
  EXPECT_EQ(compact_components(J(R"({"components": [{"elements": [{"name": "x"}, 3]}]})")),
            J(R"([{"component_id": null, "description": null, "element_count": 2, "element_types": [null]}])"));
}

// Text is read from runs, so unusable runs give an empty string even when text is stored. A table
// prefers columns to headers and drops a row that is no list. The svg length counts characters: 5
// + 1 + 6 = 12, where UTF-8 bytes would make 13.
TEST(EditableElements, ContentViews) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type": "text", "text": "stored", "runs": "x"})", R"({"text": ""})"},
      {R"({"type": "text", "runs": [{"text": "a"}, {"type": "latex", "latex": "b"}]})", R"({"text": "a<latex>b</latex>"})"},
      {R"({"type": "math", "latex": "x^2"})", R"({"latex": "x^2", "display_mode": true})"},
      {R"({"type": "math", "display_mode": false})", R"({"latex": null, "display_mode": false})"},
      {R"({"type": "text-list", "items": [[{"text": "a"}], "plain", {"runs": []}]})", R"({"items": ["a", "", ""]})"},
      {R"({"type": "text-list"})", R"({"items": []})"},
      {R"({"type": "table", "headers": ["H", {"text": "I"}], "rows": [[{"runs": [{"text": "1"}]}, 2], "x"]})",
       R"({"columns": ["H", "I"], "rows": [["1", "2"]]})"},
      {R"({"type": "table", "columns": [{"runs": [{"text": "C"}]}], "headers": ["H"], "rows": []})",
       R"({"columns": ["C"], "rows": []})"},
      {R"({"type": "image", "data": "/static/a.png"})", R"({"data": "/static/a.png", "is_icon": null})"},
      {R"({"type": "vector", "shape": "", "points": [{"x": 1, "y": 2}], "closed": true})",
       R"({"shape": "polygon", "points": [{"x": 1, "y": 2}], "closed": true, "curve": null, "corner_radii": null})"},
      {R"({"type": "infographic", "data": {"type": "gauge"}})", R"({"data": {"type": "gauge"}, "colors": null})"},
      {R"({"type": "svg", "svg": "<svg>é</svg>"})", R"({"svg_length": 12})"},
      {R"({"type": "svg"})", R"({"svg_length": 0})"},
      {R"({"type": "group"})", "null"},
  };
  for (const auto& [element, expected] : cases) EXPECT_EQ(element_content(J(element)), J(expected)) << element;

  // A chart view has 17 fixed keys: absent ones are null and unknown ones are dropped.
  const Json chart = element_content(J(R"({"type": "chart", "chart_type": "pie", "series": [], "extra": 1})"));
  EXPECT_EQ(chart.size(), 17u);
  EXPECT_EQ(chart["chart_type"], "pie");
  EXPECT_EQ(chart["legend"], nullptr);
  EXPECT_FALSE(chart.contains("extra"));
}

// Run fonts are laid over the element's own font: size 18 becomes 24 while the family stays. Lists
// and tables are searched past entries without a font, but an image's runs are ignored. Keys such
// as rotation are no part of the style.
TEST(EditableElements, StyleAndLimits) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type": "text", "font": {"family": "Inter", "size": 18},
           "runs": [{"text": "a"}, {"text": "b", "font": {"size": 24}}], "fill": {"color": "#fff"}, "rotation": 3})",
       R"({"font": {"family": "Inter", "size": 24}, "fill": {"color": "#fff"}})"},
      {R"({"type": "text", "runs": [{"text": "b", "font": {"size": 24}}]})", R"({"font": {"size": 24}})"},
      {R"({"type": "text-list", "items": ["plain", {"runs": [{"text": "x", "font": {"bold": true}}]}]})",
       R"({"font": {"bold": true}})"},
      {R"({"type": "table", "columns": [{"runs": [{"text": "h"}]}], "rows": [[{"font": {"size": 9}, "runs": []}]]})",
       R"({"font": {"size": 9}})"},
      {R"({"type": "image", "fit": "cover", "focus_x": 0.5, "borderRadius": 4, "font": {"size": 1}})",
       R"({"font": {"size": 1}, "borderRadius": 4, "fit": "cover", "focus_x": 0.5})"},
      {R"({"type": "image", "runs": [{"font": {"size": 1}}]})", R"({})"},
  };
  for (const auto& [element, expected] : cases) EXPECT_EQ(element_style(J(element)), J(expected)) << element;

  // A stored null limit is passed through, while max_width is not reported.
  EXPECT_EQ(element_limits(J(R"({"type": "text", "max_length": 40, "min_length": null, "max_width": 3})")),
            J(R"({"max_length": 40, "min_length": null})"));
}

}  // namespace
}  // namespace qv::chat
