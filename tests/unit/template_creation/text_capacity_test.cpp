/*
 * Checks the arithmetic that turns a text box's size and font into a number of characters, and the
 * limits written from it. The box's geometry gives characters per line and lines; 85% of their
 * product, or the present text if longer, becomes the maximum length. The last tests check which
 * boxes of a tree get limits and which annotated paths count as editable. Most numbers rest on a
 * 20 px font: 24 px lines and 11.6 px characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/text_capacity/editable_text_paths.hpp"
#include "template_creation/text_capacity/text_geometry.hpp"
#include "template_creation/text_capacity/text_limits.hpp"

namespace qv::template_creation {
namespace {

// Both limits start at 0, so a box that was passed over can be told from one that was given
// limits. A null font leaves the key out, which brings in the default font.
Json text_box(double width, double height, const Json& font = nullptr, const std::string& text = "") {
  Json t = {{"type", "text"},
            {"position", {{"x", 0}, {"y", 0}}},
            {"size", {{"width", width}, {"height", height}}},
            {"runs", Json::array({{{"text", text}}})},
            {"decorative", false},
            {"name", "body"},
            {"max_length", 0},
            {"min_length", 0}};
  if (!font.is_null()) t["font"] = font;
  return t;
}

TEST(TextGeometry, FontSizeLineHeightAndCharacterWidth) {
  struct Case {
    const char* label;
    Json element;
    double font_size, line_height, character_width;
  };
  Json bold_run = text_box(200, 40, {{"size", 20}});
  bold_run["runs"][0]["font"] = {{"size", 20}, {"bold", true}};
  Json larger_run = text_box(200, 40, {{"size", 12}});
  larger_run["runs"][0]["font"] = {{"size", 30}};
  // Line height defaults to 1.2 times the size. A value of 1.5 is taken as a factor (20 * 1.5 =
  // 30), while 30 is already pixels; zero counts as not set.
  const std::vector<Case> cases = {
      {"no font", text_box(200, 40), 18, 21.6, 18 * 0.58},
      {"font size 20", text_box(200, 40, {{"size", 20}}), 20, 24, 20 * 0.58},
      {"line height factor", text_box(200, 40, {{"size", 20}, {"line_height", 1.5}}), 20, 30, 20 * 0.58},
      {"line height in pixels", text_box(200, 40, {{"size", 20}, {"line_height", 30}}), 20, 30, 20 * 0.58},
      {"zero line height", text_box(200, 40, {{"size", 20}, {"line_height", 0}}), 20, 24, 20 * 0.58},
      {"bold run", bold_run, 20, 24, 20 * 0.62},
      {"a run's larger font", larger_run, 30, 36, 30 * 0.58},
      {"letter spacing", text_box(200, 40, {{"size", 10}, {"letter_spacing", 2}}), 10, 12, 10 * 0.58 + 2},
      {"negative size ignored", text_box(200, 40, {{"size", -4}}), 18, 21.6, 18 * 0.58},
  };
  for (const auto& c : cases) {
    const auto g = text_capacity_geometry(c.element);
    EXPECT_DOUBLE_EQ(g.font_size, c.font_size) << c.label;
    EXPECT_DOUBLE_EQ(g.line_height, c.line_height) << c.label;
    EXPECT_DOUBLE_EQ(estimated_text_character_width(c.element, g.font_size), c.character_width) << c.label;
  }
  // A missing, zero or negative dimension is measured as 1.
  Json no_size = text_box(0, 0);
  no_size.erase("size");
  EXPECT_EQ(text_capacity_geometry(no_size).width, 1);
  EXPECT_EQ(text_capacity_geometry(text_box(0, -5)).height, 1);
}

TEST(TextGeometry, CapacityOfBoxes) {
  // 200 / 11.6 gives 17 characters a line. The box holds one full line, but the units round its
  // 1.67 lines up to 2, so asking for 5 lines gives 34. 85% of 17 is cut to 14.
  const Json box = text_box(200, 40, {{"size", 20}});
  EXPECT_EQ(existing_text_box_line_capacity(box), 1);
  EXPECT_EQ(estimated_text_capacity_units(box, 1), 17);
  EXPECT_EQ(estimated_text_capacity_units(box, 5), 34);  // ceil(40 / 24) lines fit
  EXPECT_EQ(estimated_text_capacity(box, 1), 14);
  EXPECT_EQ(estimated_text_capacity(text_box(200, 40, {{"size", 20}}, std::string(30, 'x')), 1), 30);

  // Bold characters are 12.4 px wide: 16 fit, and 85% of 16 is cut to 13.
  Json bold = box;
  bold["runs"][0]["font"] = {{"size", 20}, {"bold", true}};
  EXPECT_EQ(estimated_text_capacity(bold, 1), 13);

  // 500 / 24 is 20 full lines, held to 12; a box lower than one line still counts as one.
  EXPECT_EQ(existing_text_box_line_capacity(text_box(200, 500, {{"size", 20}})), 12);
  EXPECT_EQ(existing_text_box_line_capacity(text_box(200, 10, {{"size", 20}})), 1);
  EXPECT_EQ(estimated_text_capacity_units(text_box(5, 40, {{"size", 20}}), 1), 1);  // at least one character
}

TEST(TextGeometry, PresentTextUsesLatexWhenTextIsEmpty) {
  Json box = text_box(100, 20);
  // The bare 7 is skipped. The length counts characters, not UTF-8 bytes, so é adds one.
  box["runs"] = Json::parse(R"([{"text":"E = "},{"type":"latex","latex":"mc^2"},{"text":"","latex":"x"},7,{"text":"é"}])");
  EXPECT_EQ(present_text_of(box), "E = mc^2xé");
  EXPECT_EQ(present_text_length(box), 10u);
}

TEST(TextLimits, MinimumAndRaisedMaximum) {
  // A minimum of 50 would refuse the box's own 12 characters, so it comes down to 12.
  Json box = text_box(200, 40, {{"size", 20}}, "twelve chars");
  box["min_length"] = 50;
  box["max_length"] = 5;
  EXPECT_EQ(source_compatible_text_minimum(box), 12);
  raise_text_limits_for_geometry(box, 1);
  EXPECT_EQ(box["min_length"], 12);
  EXPECT_EQ(box["max_length"], 14);

  box["max_length"] = 100;  // never lowered
  raise_text_limits_for_geometry(box, 1);
  EXPECT_EQ(box["max_length"], 100);

  // The minimum is 1 for an empty text or a missing key; a value below the text's length is kept.
  Json empty = text_box(200, 40);
  empty["min_length"] = 7;
  EXPECT_EQ(source_compatible_text_minimum(empty), 1);
  Json small_min = text_box(200, 40, nullptr, "hello");
  small_min["min_length"] = 3;
  EXPECT_EQ(source_compatible_text_minimum(small_min), 3);
  small_min.erase("min_length");
  EXPECT_EQ(source_compatible_text_minimum(small_min), 1);
}

TEST(TextLimits, NormalisesOnlyEditableTextBoxesOfTheTrees) {
  Json elements = Json::array({text_box(200, 48, {{"size", 20}}), text_box(200, 48, {{"size", 20}})});
  // A text is changed only where the decorative flag is present and false; a missing flag leaves
  // it alone, as true does.
  elements[1]["decorative"] = true;
  Json group = {{"type", "group"}, {"children", Json::array({text_box(200, 24, {{"size", 20}})})}};
  Json no_flag = text_box(200, 48, {{"size", 20}});
  no_flag.erase("decorative");
  elements.push_back(group);
  elements.push_back(no_flag);
  normalize_existing_text_box_limits(elements);
  EXPECT_EQ(elements[0]["max_length"], 28);  // 17 per line, 2 lines, 85%
  EXPECT_EQ(elements[0]["min_length"], 1);
  EXPECT_EQ(elements[1]["max_length"], 0);
  EXPECT_EQ(elements[2]["children"][0]["max_length"], 14);
  EXPECT_EQ(elements[3]["max_length"], 0);
}

TEST(EditableTextPaths, SelectsAnnotatedTextsOfTheIndicesInPathOrder) {
  Json elements = Json::parse(R"([{"type":"text"},{"type":"image"},{"type":"group","children":[{"type":"text"},{"type":"text"}]},
    {"type":"text"}])");
  // Fills indices 4 to 14, so that elements.10 exists.
  for (int i = 0; i < 11; ++i) elements.push_back(Json{{"type", "text"}});
  const auto manifest = records::parse<SemanticSlideManifest>(Json::parse(R"({"id":"s","description":"a slide of texts",
    "components":[{"id":"c","description":"all the elements","element_indices":[0]}],
    "annotations":[{"path":"elements.10","name":"ten","decorative":false},
                   {"path":"elements.2.children.1","name":"b","decorative":false},
                   {"path":"elements.2.children.0","name":"a","decorative":true},
                   {"path":"elements.1","name":"pic","decorative":false},
                   {"path":"elements.0","name":"title","decorative":false},
                   {"path":"elements.3","name":"other","decorative":false},
                   {"path":"elements.2.children.7","name":"gone","decorative":false}]})"));
  // Paths sort by number: as plain text, elements.10 would come before elements.2. Left out are
  // the decorative child, the picture, the index not asked for and the child that does not exist.
  EXPECT_EQ(editable_text_paths_for_indices({10, 2, 1, 0}, manifest, elements),
            (std::vector<std::string>{"elements.0", "elements.2.children.1", "elements.10"}));
}

}  // namespace
}  // namespace qv::template_creation
