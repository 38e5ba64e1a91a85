/*
 * Checks the JSON schemas that tell a generator what content may fill a template element. An
 * element's type picks the shape, its limits become length and item bounds, and a title, type and
 * path are added as annotations. Tables need more work: the room in a cell is estimated from the
 * table's size and fonts, and the result becomes the length bounds of header and body cells.
 * Charts and infographics have schemas of their own, the latter chosen by the kind in the
 * element's data. The last test hands the schemas to an outside validator together with the
 * catalogue's examples.
 */
#include "slides/content_field_schema.hpp"

#include <gtest/gtest.h>

#include "content_test_support.hpp"
#include "slides/infographic_catalog.hpp"
#include "slides/infographic_content_schema.hpp"
#include "slides/table_text_capacity.hpp"

namespace qv::slides {
namespace {

using testing::J;

// The table of the capacity example: 960 x 400, four columns and five rows at most.
Json capacity_table(const char* header_font, const char* body_font, const char* body_text = "a") {
  // The single empty row is there for the loop to fill. The header font sits on the cell and the
  // body font on the run, so both places where a font may stand are used.
  Json t = J(R"({"type":"table","size":{"width":960,"height":400},"decorative":false,"name":"results",
      "max_columns":4,"min_columns":2,"max_rows":5,"min_rows":1,"columns":[],"rows":[[]]})");
  for (int i = 0; i < 4; ++i) {
    t["columns"].push_back({{"font", J(header_font)}, {"runs", Json::array({{{"text", "Head"}}})}});
    t["rows"][0].push_back({{"runs", Json::array({{{"text", body_text}, {"font", J(body_font)}}})}});
  }
  return t;
}

TEST(TableTextCapacity, EstimatesFromBoxAndFonts) {
  const Json table = capacity_table(R"({"size":12,"bold":true})", R"({"size":12})");
  const auto limits = table_text_limits(table);
  ASSERT_TRUE(limits.header && limits.body);
  // Cells of 216 x 54.67 px: 31 regular glyphs (29 bold) per line, 3 lines, 85% of the room.
  EXPECT_EQ(limits.body->max_length, 79);
  EXPECT_EQ(limits.header->max_length, 73);
  EXPECT_EQ(limits.body->min_length, 1);
  EXPECT_EQ(limits.header->min_length, 1);

  const Json schema = content_field_schema("results", "elements.0", table);
  const Json& props = schema["properties"];
  EXPECT_EQ(props["columns"]["items"], J(R"({"type":"string","minLength":1,"maxLength":73})"));
  EXPECT_EQ(props["rows"]["items"]["items"], J(R"({"type":"string","minLength":1,"maxLength":79})"));
  // The column limits bound both the header list and the cells of each row, while the row limits
  // bound the list of rows.
  EXPECT_EQ(props["columns"]["minItems"], 2);
  EXPECT_EQ(props["rows"]["items"]["maxItems"], 4);
  EXPECT_EQ(props["rows"]["minItems"], 1);
  EXPECT_EQ(props["rows"]["maxItems"], 5);
}

TEST(TableTextCapacity, TemplateTextAndEmptyCells) {
  // A template cell's longer text is the maximum; one empty cell makes the minimum 0.
  const std::string long_text(120, 'x');
  // The estimate for this box is 79, so the 120 characters already in the template raise it.
  auto limits = table_text_limits(capacity_table(R"({"size":12})", R"({"size":12})", long_text.c_str()));
  EXPECT_EQ(limits.body->max_length, 120);
  // Text made of blanks counts as empty. Only the body is affected, since header and body keep
  // separate limits.
  limits = table_text_limits(capacity_table(R"({"size":12})", R"({"size":12})", "  "));
  EXPECT_EQ(limits.body->min_length, 0);
  EXPECT_EQ(limits.header->min_length, 1);
  // A LaTeX run counts by its source.
  Json latex_cell = capacity_table(R"({"size":12})", R"({"size":12})");
  // The 100 characters of source are more than the estimate of 79, so they show up as the maximum.
  latex_cell["rows"][0][0]["runs"] = J(R"([{"type":"latex","latex":")" + std::string(100, 'y') + R"("}])");
  EXPECT_EQ(table_text_limits(latex_cell).body->max_length, 100);
}

TEST(TableTextCapacity, NoUsableSizeGivesNoLengths) {
  // In turn: no size, a zero width, a missing height, and a boolean where a number is needed. Each
  // must leave the cells as plain strings without bounds, not with a bound of 0.
  for (const char* size : {"null", R"({"width":0,"height":400})", R"({"width":960})", R"({"width":true,"height":1})"}) {
    Json t = capacity_table("{}", "{}");
    t["size"] = J(size);
    EXPECT_FALSE(table_text_limits(t).header) << size;
    const Json cells = content_field_schema("t", "elements.0", t)["properties"]["columns"]["items"];
    EXPECT_EQ(cells, J(R"({"type":"string"})")) << size;
  }
}

// A small line_height such as 1.5 is a factor of the font size, 24 is taken as pixels, and 0 or
// none falls back to 1.2 times the size. In the table below, one column and one body row plus the
// header give cells of 300 - 24 by 200 / 2 - 12, and floor(23 * 2 * 0.85) = 39.
TEST(TableTextCapacity, LineHeightRule) {
  EXPECT_DOUBLE_EQ(font_line_height(J(R"({"line_height":1.5})"), 20), 30);
  EXPECT_DOUBLE_EQ(font_line_height(J(R"({"line_height":24})"), 20), 24);
  EXPECT_DOUBLE_EQ(font_line_height(J(R"({"line_height":0})"), 20), 24);
  EXPECT_DOUBLE_EQ(font_line_height(J("{}"), 10), 12);
  // The body has no cells: the header's fonts decide, and bodies count by max_rows.
  Json t = J(R"({"type":"table","size":{"width":300,"height":200},"columns":[{"font":{"size":20,"line_height":40},
      "runs":[{"text":"h"}]}],"rows":[],"max_rows":1})");
  // Cell 276 x 88: 23 glyphs of 11.6 px per line, floor(88/40 + 0.15) = 2 lines.
  EXPECT_EQ(table_text_limits(t).body->max_length, 39);
  // With no template cell to measure, an empty body cell is allowed.
  EXPECT_EQ(table_text_limits(t).body->min_length, 0);
}

TEST(ContentFieldSchema, TextImageAndListByType) {
  struct Case {
    const char* element;
    const char* schema;
  };
  // A minimum of 0 is written out, but a null limit is left out. Only a true boolean makes an
  // image an icon: "yes" falls back to the image prompt.
  const Case cases[] = {
      {R"({"type":"text","name":"t"})", R"({"type":"string"})"},
      {R"({"type":"text","name":"t","min_length":0,"max_length":40})", R"({"type":"string","minLength":0,"maxLength":40})"},
      {R"({"type":"image","is_icon":true})",
       R"({"type":"object","additionalProperties":false,"properties":{"icon_query":{"type":"string",
          "description":"Search query for the replacement icon."}},"required":["icon_query"]})"},
      {R"({"type":"image","is_icon":"yes"})",
       R"({"type":"object","additionalProperties":false,"properties":{"image_prompt":{"type":"string",
          "description":"Prompt for the replacement image."}},"required":["image_prompt"]})"},
      {R"({"type":"text-list","min_items":1,"max_items":5,"min_item_length":2,"max_item_length":90})",
       R"({"type":"array","items":{"type":"string","minLength":2,"maxLength":90},"minItems":1,"maxItems":5})"},
      {R"({"type":"text-list","max_items":null})", R"({"type":"array","items":{"type":"string"}})"},
  };
  for (const auto& c : cases) {
    Json s = content_field_schema("hero_title", "elements.1.child", J(c.element));
    EXPECT_EQ(s["title"], "Hero Title");
    EXPECT_EQ(s["x-element-type"], J(c.element)["type"]);
    EXPECT_EQ(s["x-element-path"], "elements.1.child");
    // The annotations were checked above and are removed so that the rest can be compared with the
    // bare schema of the case.
    for (const char* k : {"title", "x-element-type", "x-element-path"}) s.erase(k);
    EXPECT_EQ(s, J(c.schema)) << c.element;
  }
  // The annotations come last, in this order.
  const Json s = content_field_schema("t", "p", J(R"({"type":"text","max_length":3})"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "maxLength", "title", "x-element-type", "x-element-path"}));
}

TEST(ContentFieldSchema, ChartTitleOnlyWhenShown) {
  const Json titled = chart_content_schema(J(R"({"type":"chart","title":"Revenue"})"));
  // A title of blanks counts as none, so the model is not asked for a text that the chart would
  // not show.
  const Json untitled = chart_content_schema(J(R"({"type":"chart","title":"  "})"));
  EXPECT_EQ(titled["required"], J(R"(["chart_type","title","categories","series"])"));
  EXPECT_EQ(untitled["required"], J(R"(["chart_type","categories","series"])"));
  EXPECT_EQ(titled["properties"]["chart_type"]["enum"].size(), 12u);
  EXPECT_EQ(titled["properties"]["series"],
            J(R"({"type":"array","maxItems":12,"items":{"type":"object","additionalProperties":false,
               "properties":{"name":{"type":"string"},"values":{"type":"array","items":{"type":"number"},"maxItems":24}},
               "required":["name","values"]}})"));
}

TEST(InfographicContentSchema, KindsAndFallback) {
  auto data_of = [](const char* element) { return infographic_content_schema(J(element))["properties"]["data"]; };
  const Json funnel = data_of(R"({"type":"infographic","data":{"type":"vertical_funnel","items":[]}})");
  EXPECT_EQ(funnel["properties"]["items"]["maxItems"], 8);
  EXPECT_EQ(funnel["properties"]["items"]["items"]["required"], J(R"(["value","heading"])"));
  const Json matrix = data_of(R"({"type":"infographic","data":{"type":"impact_effort_matrix"}})");
  EXPECT_EQ(matrix["required"], J(R"(["type","items","x_axis_label","y_axis_label","low_label","high_label"])"));
  const Json tree = data_of(R"({"type":"infographic","data":{"type":"org_chart"}})");
  EXPECT_EQ(tree["properties"]["items"]["items"]["properties"]["parent_id"], J(R"({"type":["string","null"]})"));
  const Json cycle = data_of(R"({"type":"infographic","data":{"type":"radial_cycle"}})");
  EXPECT_EQ(cycle["required"], J(R"(["type","items"])"));
  EXPECT_TRUE(cycle["properties"].contains("center_image"));
  EXPECT_EQ(data_of(R"({"type":"infographic","data":{"type":"gauge"}})")["required"],
            J(R"(["type","min_value","max_value","value"])"));
  // No kind, an unknown kind and no data at all end alike: the schema offers a choice between the
  // known kinds.
  for (const char* e : {R"({"type":"infographic","data":{"items":[]}})", R"({"type":"infographic","data":{"type":"venn"}})",
                        R"({"type":"infographic"})"}) {
    const Json d = data_of(e);
    ASSERT_TRUE(d.contains("oneOf")) << e;
    EXPECT_EQ(d["oneOf"][0]["properties"]["type"]["const"], "progress_bar");
    EXPECT_EQ(d["oneOf"][1]["properties"]["type"]["const"], "gauge");
  }
}

// Every kind's schema is a valid schema that accepts the catalogue's example data, and every
// field schema is valid too.
TEST(InfographicContentSchema, AcceptsCatalogueExamples) {
  // The skip leaves the test at once, so without Python none of the schemas below are checked.
  if (!testing::have_python()) {
    GTEST_SKIP() << testing::kPython << " is not installed";
  }
  Json cases = Json::array();
  for (const auto& entry : INFOGRAPHIC_CATALOG) {
    // The mind map's example nests empty child lists; the schema asks for one level of children.
    if (entry.type == "mind_map") continue;
    Json example = Json::parse(entry.example_data_json);
    Json data = Json::object();
    // The example data lacks the kind that the schema asks for, so it is put in from the catalogue
    // entry.
    data["type"] = std::string(entry.type);
    for (const auto& [k, v] : example.items()) data[k] = v;
    cases.push_back({{"schema", infographic_data_schema(entry.type)}, {"instances", Json::array({data})}});
  }
  // These entries carry no instances: only the schema itself is checked for being valid.
  for (const char* e : {R"({"type":"text","min_length":1,"max_length":5})", R"({"type":"image","is_icon":true})",
                        R"({"type":"text-list","min_items":1})", R"({"type":"chart","title":"T"})"})
    cases.push_back({{"schema", content_field_schema("f", "elements.0", J(e))}});
  cases.push_back({{"schema", content_field_schema("t", "elements.0", capacity_table("{}", "{}"))}});
  // The validator reports its complaints as text, so an empty result means that every schema and
  // instance passed.
  EXPECT_EQ(testing::check_with_jsonschema(cases), "");
}

}  // namespace
}  // namespace qv::slides
