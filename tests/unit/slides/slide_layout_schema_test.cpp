/*
 * Checks the JSON schema that describes a slide layout to a language model, and checks that it
 * agrees with the C++ parser. The first test pins single limits in the schema, and the second has
 * Python's jsonschema package confirm that the schema itself is well formed. The last test changes
 * one base layout in many small ways, records the parser's verdict on each sample, then sends
 * schema and samples to Python in one run and compares the verdicts by index. A rule changed on
 * one side therefore has to be changed on the other, and in the table of cases.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "slides/slide_layout.hpp"
#include "unit/credentials/python_peer.hpp"

namespace qv::slides {
namespace {

using core::test::run_python;

TEST(SlideLayoutSchema, LengthHintsOnLayoutAndComponent) {
  const Json s = slide_layout_llm_json_schema();
  // The layout is the root of the schema and the component sits under $defs, so the same four
  // limits are checked at both places. The document is const, and operator[] on a const value does
  // not create a missing key, so these paths must exist.
  for (const Json* record : {&s, &s["$defs"]["Component"]}) {
    const Json& props = (*record)["properties"];
    EXPECT_EQ(props["id"]["minLength"], 1);
    EXPECT_EQ(props["id"]["maxLength"], 80);
    EXPECT_EQ(props["description"]["minLength"], 10);
    EXPECT_EQ(props["description"]["maxLength"], 300);
  }
  EXPECT_EQ(s["title"], "SlideLayout");
  // JSON arrays compare in order, so moving a field within the required list fails here just as
  // removing one does. The same holds for the icon type list below.
  EXPECT_EQ(s["required"], Json::array({"id", "description", "components"}));
  EXPECT_EQ(s["$defs"]["Component"]["properties"]["elements"]["minItems"], 1);
  // Only the number of names is pinned here, so adding or removing a chart type means changing
  // this count too.
  EXPECT_EQ(s["$defs"]["ChartType"]["enum"].size(), 11u);
  EXPECT_EQ(s["$defs"]["StructuralInfographicType"]["enum"].size(), 25u);
  EXPECT_EQ(s["$defs"]["IconType"]["enum"], Json::array({"bold", "duotone", "fill", "light", "regular", "thin"}));
  // The record limits a model must keep to.
  auto at = [&](const char* pointer) { return s.value(Json::json_pointer(pointer), Json()); };
  // The lookup by pointer gives null for a path that does not exist, so a lost limit shows up as a
  // failed comparison instead of an invalid access.
  EXPECT_EQ(at("/$defs/Vector/properties/points/minItems"), 2);
  EXPECT_EQ(at("/$defs/Vector/properties/corner_radii/anyOf/0/items/minimum"), 0);
  // The limits sit in the first anyOf branch, not on the property itself, so wrapping or
  // reordering the alternatives breaks the path even when the range stays 1 to 96.
  EXPECT_EQ(at("/$defs/VectorCurve/properties/segments/anyOf/0/minimum"), 1);
  EXPECT_EQ(at("/$defs/VectorCurve/properties/segments/anyOf/0/maximum"), 96);
  EXPECT_EQ(at("/$defs/VectorCurve/properties/segments/default"), 16);
  EXPECT_EQ(at("/$defs/LatexTextRun/properties/latex/minLength"), 1);
  EXPECT_EQ(at("/$defs/LatexTextRun/properties/latex/maxLength"), 4000);
  // Gauge data is closed and structural data is open. The samples further down rely on this: an
  // extra label on the gauge is refused, while the extra note on the timeline is accepted.
  EXPECT_EQ(at("/$defs/GaugeInfographicData/additionalProperties"), false);
  EXPECT_EQ(at("/$defs/StructuralInfographicData/additionalProperties"), true);
  // The hints guide the model only.
  EXPECT_NO_THROW(records::parse<SlideLayout>(Json::parse(R"({"id":"","description":"short","components":[]})")));
}

TEST(SlideLayoutSchema, IsAValidDraft202012Schema) {
  // The schema reaches the script on stdin. check_schema raises on a malformed schema, so the
  // final print, and with it the "ok", happens only when the check passes.
  const Json out = run_python(
      "import jsonschema, json, sys\n"
      "jsonschema.Draft202012Validator.check_schema(json.load(sys.stdin))\n"
      "print(json.dumps('ok'))",
      slide_layout_llm_json_schema());
  EXPECT_EQ(out, "ok");
}

// The server's validator and a standard JSON Schema validator agree on layouts whose rules the
// schema can express.
TEST(SlideLayoutSchema, SameVerdictAsJsonSchemaValidator) {
  // The pointers in the table address elements by position: 0 text, 1 image, 2 container with a
  // flex holding a vector, 3 gauge, 4 timeline, 5 chart, 6 table, 7 grid. Add a new element at the
  // end, or the existing cases will change the wrong one.
  const Json base = Json::parse(R"({"id":"hero_layout","description":"A title over a picture.","components":[
      {"id":"header","description":"Title and subtitle.","position":{"x":40,"y":30.5},"elements":[
        {"type":"text","position":{"x":0,"y":0},"size":{"width":600,"height":80},"font":{"size":32,"bold":true},
         "runs":[{"text":"Title"},{"type":"latex","latex":"x^2","display_mode":true}],"decorative":false,
         "name":"title","max_length":60,"min_length":5},
        {"type":"image","data":"/static/images/placeholder.jpg","fit":"cover","decorative":false,"name":"photo",
         "is_icon":true,"icon_type":"duotone"},
        {"type":"container","padding":{"top":1,"right":1,"bottom":1,"left":1},"child":{"type":"flex",
         "direction":"row","children":[{"type":"vector","points":[{"x":0,"y":0},{"x":5,"y":5}],
         "curve":{"type":"smooth","segments":8},"corner_radii":[0,2]}],"name":"row","max_children":3,"min_children":1}},
        {"type":"infographic","data":{"type":"gauge","min_value":0,"max_value":10,"value":5},"decorative":false,"name":"kpi"},
        {"type":"infographic","data":{"type":"timeline","items":[{"heading":"a"}],"note":1},"decorative":false,"name":"steps"},
        {"type":"chart","chart_type":"line","series":[{"name":"s","values":[1,2]}],"data_labels":"mid","decorative":false,"name":"c"},
        {"type":"table","columns":[{"runs":[{"text":"h"}]}],"rows":[],"decorative":false,"name":"t",
         "max_columns":3,"min_columns":1,"max_rows":3,"min_rows":0},
        {"type":"grid","columns":2,"children":[],"name":"cells","max_children":4,"min_children":0}
      ]}]})");
  // Each case: a JSON pointer into the base layout and the value put there (null removes it).
  struct Change {
    // An empty pointer leaves the base layout untouched, which makes the first case a check that
    // the base is valid on its own.
    const char* pointer;
    // This is JSON text, so a string value carries its own quotes inside the raw literal. Since
    // null means removal, the table cannot place a literal null.
    const char* value;
    bool valid;
  };
  // Each refused case breaks one rule of an otherwise valid layout, so a wrong verdict points
  // straight at that rule. For example, 97 curve segments is one above the maximum of 96.
  const Change changes[] = {
      {"", "null", true},  // the base layout itself
      {"/components/0/elements/0/unknown_key", "1", true},
      {"/components/0/elements/1/icon_type", "null", true},
      {"/components/0/elements/5/data_labels", R"("outside")", true},
      {"/components/0/elements/0/runs/0/type", R"("text")", true},
      {"/components/0/elements/0/position/x", "12.75", true},
      {"/components/0/elements/4/data/items", R"([{"heading":"b","icon":{"url":"u"}}])", true},
      {"/components/0/elements/2/child/children/0/decorative", "true", true},
      {"/components/0/elements/6/columns/0/alignment", R"("justify")", true},
      {"/components/0/elements/7/rows", "null", true},
      {"/components/0/elements/5/legend_position", R"("bottom")", true},
      {"/components", "null", false},
      {"/id", "null", false},
      {"/components/0/elements/0/runs", "null", false},
      {"/components/0/elements/0/type", R"("svg")", false},
      {"/components/0/elements/6/columns/0/alignment", R"("middle")", false},
      {"/components/0/elements/2/child/children/0/curve/tension", "1.5", false},
      {"/components/0/elements/2/child/children/0/end_marker", R"("oval")", false},
      {"/components/0/elements/1/is_icon", "null", false},
      {"/components/0/elements", "[]", false},
      {"/components/0/position/y", R"("high")", false},
      {"/components/0/elements/0/type", "null", false},
      {"/components/0/elements/0/type", R"("math")", false},
      {"/components/0/elements/0/decorative", "null", false},
      {"/components/0/elements/0/runs/0/type", R"("bold")", false},
      {"/components/0/elements/0/runs/1/latex", R"("")", false},
      {"/components/0/elements/0/max_length", "2.5", false},
      {"/components/0/elements/1/icon_type", R"("medium")", false},
      {"/components/0/elements/2/child/children/0/points", R"([{"x":0,"y":0}])", false},
      {"/components/0/elements/2/child/children/0/corner_radii/1", "-1", false},
      {"/components/0/elements/2/child/children/0/curve/segments", "97", false},
      {"/components/0/elements/2/child/direction", R"("diagonal")", false},
      {"/components/0/elements/3/data/label", R"("x")", false},
      {"/components/0/elements/3/data/value", "null", false},
      {"/components/0/elements/4/data/type", R"("bubble")", false},
      {"/components/0/elements/5/chart_type", R"("bubble")", false},
      {"/components/0/elements/5/data_labels", R"("middle")", false},
      {"/components/0/elements/5/series/0/values/0", R"("one")", false},
      {"/components/0/elements/6/rows", R"([{"runs":[]}])", false},
      {"/components/0/elements/7/columns", "1.5", false},
  };
  Json samples = Json::array();
  for (const auto& c : changes) {
    Json sample = base;
    // The root pointer has no last token and back() throws on it, so the unchanged case must skip
    // this block.
    if (*c.pointer) {
      const Json::json_pointer ptr(c.pointer);
      const Json value = Json::parse(c.value);
      // Erasing by key works on objects only, so a null case must name an object member, not an
      // array index. An absent key is simply left absent. Assigning through a pointer, in the
      // other branch, creates the member when it is missing, as with unknown_key.
      if (value.is_null()) sample[ptr.parent_pointer()].erase(ptr.back());
      else sample[ptr] = value;
    }
    // One sample is added per case, in table order. The loops below use the same index for the
    // case, the sample and both verdicts.
    samples.push_back(std::move(sample));
  }

  std::vector<bool> ours;
  for (size_t i = 0; i < samples.size(); ++i) {
    bool ok = true;
    try {
      // Only a ValidationError counts as a refusal. Another exception type escapes the loop and
      // fails the test instead of passing as a verdict of invalid.
      records::parse<SlideLayout>(samples[i]);
    } catch (const records::ValidationError&) {
      ok = false;
    }
    ours.push_back(ok);
    // The parser is held to the expected verdict first, and Python is then compared with the
    // parser. A rule lost on both sides at once is still noticed here.
    EXPECT_EQ(ok, changes[i].valid) << changes[i].pointer << " = " << changes[i].value;
  }

  const Json theirs = run_python(
      "import jsonschema, json, sys\n"
      "given = json.load(sys.stdin)\n"
      "v = jsonschema.Draft202012Validator(given['schema'])\n"
      "print(json.dumps([v.is_valid(s) for s in given['samples']]))",
      Json{{"schema", slide_layout_llm_json_schema()}, {"samples", samples}});
  // These two checks are fatal because the loop below indexes the reply with the sample index; a
  // short or non-array reply must stop the test first.
  ASSERT_TRUE(theirs.is_array());
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_EQ(theirs[i].get<bool>(), ours[i]) << changes[i].pointer << " = " << changes[i].value;
}

}  // namespace
}  // namespace qv::slides
