/*
 * Pins the shape of the JSON Schemas sent out for plan answers by reading selected keys of the
 * generated documents, not by comparing whole snapshots. Two helpers serve the tests: one lists an
 * object's keys in iteration order, the other asserts that objects refuse unknown properties. Each
 * test builds its own schemas and shares no state, so the tests can run in any order. The last one
 * instead feeds a hand-written schema to the pruning function, which edits its argument in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "template_creation/plan/plan_response_schemas.hpp"
#include "template_creation/plan/visual_replacements.hpp"

namespace qv::template_creation {
namespace {

// Returns keys in iteration order. Callers compare the result with lists that are not
// alphabetical, so this relies on Json keeping insertion order; the default nlohmann::json would
// sort the keys.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// Every object schema under $defs (and the root) is closed.
void expect_closed_objects(const Json& schema) {
  EXPECT_EQ(schema["additionalProperties"], false);
  // Definitions of another type, such as string enums, are skipped because the keyword only
  // matters for objects. Objects written inline inside a property are not visited; tests that care
  // about those check them directly.
  for (auto& [name, def] : schema["$defs"].items())
    if (def.value("type", "") == "object") {
      EXPECT_EQ(def["additionalProperties"], false) << name;
    }
}

TEST(PlanResponseSchemas, SemanticManifestSchemaCarriesLimitsAndDescriptions) {
  const Json s = semantic_slide_manifest_llm_json_schema();
  expect_closed_objects(s);
  const Json& annotation = s["$defs"]["SemanticElementAnnotation"];
  // Array equality depends on order, so this fixes the sequence as well as the set. The icon
  // fields are absent from the list, so an answer may leave them out.
  EXPECT_EQ(annotation["required"], Json::parse(R"(["path","name","decorative"])"));
  // A path such as "elements.0" has exactly 10 characters and just meets this lower bound.
  EXPECT_EQ(annotation["properties"]["path"]["minLength"], 10);
  EXPECT_EQ(annotation["properties"]["path"]["maxLength"], 240);
  EXPECT_EQ(annotation["properties"]["name"]["pattern"], "^[a-z][a-z0-9_]*$");
  EXPECT_EQ(annotation["properties"]["is_icon"]["description"],
            "Whether an annotated image is a replaceable icon rather than a content image.");
  EXPECT_EQ(annotation["properties"]["icon_type"]["anyOf"][0]["$ref"], "#/$defs/IconType");
  // A component that claims no elements is rejected by the schema itself.
  EXPECT_EQ(s["$defs"]["SemanticComponentManifest"]["properties"]["element_indices"]["minItems"], 1);
  EXPECT_FALSE(s.value("description", "").empty());
}

TEST(PlanResponseSchemas, ChartSchemaRequiresEveryNullableField) {
  // This is the plain record schema, before the changes made for the model. Here "kind" is still a
  // "const" and the union still has a discriminator; the envelope test below expects a one-value
  // "enum" instead.
  const Json s = records::json_schema<VisualDataReplacementPlan>();
  const Json& chart = s["$defs"]["VisualChartReplacement"];
  const std::vector<std::string> head{"position", "size", "consumed_paths", "kind", "path"};
  const auto props = keys_of(chart["properties"]);
  EXPECT_EQ(std::vector<std::string>(props.begin(), props.begin() + 5), head);
  // Nullable does not mean optional here: an answer must write each of these keys and use null
  // when there is no value.
  for (const char* nullable : {"title", "title_color", "text_color", "axis_color", "data_labels", "source"}) {
    EXPECT_NE(std::find(chart["required"].begin(), chart["required"].end(), nullable), chart["required"].end())
        << nullable;
    EXPECT_EQ(chart["properties"][nullable]["anyOf"][1]["type"], "null") << nullable;
  }
  EXPECT_EQ(chart["properties"]["consumed_paths"]["default"], Json::array());
  EXPECT_EQ(chart["properties"]["consumed_paths"]["items"]["minLength"], 10);
  EXPECT_EQ(chart["properties"]["kind"]["const"], "chart");
  EXPECT_EQ(s["properties"]["replacements"]["items"]["discriminator"]["propertyName"], "kind");
  EXPECT_EQ(s["$defs"]["VisualTextListReplacement"]["properties"]["marker"]["enum"],
            Json::parse(R"(["bullet","number","none"])"));
}

TEST(PlanResponseSchemas, FlexibleSchemaMakesFlowItemsExplicit) {
  const Json s = flexible_slide_plan_llm_json_schema();
  const Json& item = s["$defs"]["FlexibleFlowItemPlan"];
  EXPECT_EQ(item["required"], Json::parse(R"(["indices","flow_id"])"));
  // The two alternatives exclude each other. {"indices":[0,1],"flow_id":null} fits the first and
  // {"indices":null,"flow_id":"steps"} the second, while an item with both set, or both null, fits
  // neither. The assertion is fatal because the next lines index into the array.
  ASSERT_EQ(item["anyOf"].size(), 2u);
  const Json& leaf = item["anyOf"][0]["properties"];
  const Json& nested = item["anyOf"][1]["properties"];
  EXPECT_EQ(leaf["indices"], Json::parse(R"({"items":{"type":"integer"},"type":"array","minItems":1})"));
  EXPECT_EQ(leaf["flow_id"], Json::parse(R"({"type":"null"})"));
  EXPECT_EQ(nested["indices"], Json::parse(R"({"type":"null"})"));
  EXPECT_EQ(nested["flow_id"]["pattern"], "^[a-z][a-z0-9_]*$");
  EXPECT_EQ(nested["flow_id"]["maxLength"], 80);
  // The properties themselves keep their nullable form and descriptions.
  EXPECT_EQ(item["properties"]["indices"]["anyOf"][1]["type"], "null");
  EXPECT_EQ(item["properties"]["flow_id"]["description"], "Nested flow id; null when indices is used.");
  expect_closed_objects(s);
}

TEST(PlanResponseSchemas, EnvelopeSchemaCarriesTablesAndInfographicsAsJsonText) {
  const Json s = visual_data_replacement_plan_llm_json_schema();
  auto defs = keys_of(s["$defs"]);
  // Sorting keeps the check independent of definition order, yet an extra or a missing definition
  // still fails it.
  std::sort(defs.begin(), defs.end());
  EXPECT_EQ(defs, (std::vector<std::string>{"ChartSeries", "ChartType", "DataLabelPosition", "Font",
                                                           "Position", "Size", "VisualChartReplacement",
                                                           "VisualTextListReplacement"}));
  const Json& alternatives = s["properties"]["replacements"]["items"]["anyOf"];
  ASSERT_EQ(alternatives.size(), 4u);
  EXPECT_EQ(alternatives[0], Json::parse(R"({"$ref":"#/$defs/VisualChartReplacement"})"));
  EXPECT_EQ(alternatives[1], Json::parse(R"({"$ref":"#/$defs/VisualTextListReplacement"})"));
  // Tables and infographics are written inline instead of by reference. Their content travels as
  // text in "data_json", so the schema can bound its length but does not describe its structure.
  const Json& table = alternatives[2];
  EXPECT_EQ(table["additionalProperties"], false);
  EXPECT_EQ(table["required"], Json::parse(R"(["kind","path","consumed_paths","position","size","data_json"])"));
  EXPECT_EQ(keys_of(table["properties"]),
            (std::vector<std::string>{"kind", "path", "consumed_paths", "position", "size", "data_json"}));
  EXPECT_EQ(table["properties"]["kind"]["enum"], Json::array({"table"}));
  EXPECT_FALSE(table["properties"]["path"].contains("pattern"));
  EXPECT_EQ(table["properties"]["data_json"]["maxLength"], 120000);
  EXPECT_EQ(alternatives[3]["properties"]["kind"]["enum"], Json::array({"infographic"}));
  // The referenced alternatives must use the same form as the inline ones: a single-value "enum"
  // in place of "const".
  for (const char* def : {"VisualChartReplacement", "VisualTextListReplacement"}) {
    const Json& kind = s["$defs"][def]["properties"]["kind"];
    EXPECT_FALSE(kind.contains("const")) << def;
    EXPECT_EQ(kind["enum"].size(), 1u) << def;
  }
  // Searching the whole dump also catches a leftover reference or mention, not just a definition
  // key.
  EXPECT_FALSE(s.dump().find("VisualTableCell") != std::string::npos);
}

// A caller may edit the schema it receives: after one result is stripped, the next call must still
// give a complete one.
TEST(PlanResponseSchemas, EachCallReturnsAnIndependentSchema) {
  Json first = visual_data_replacement_plan_llm_json_schema();
  first["$defs"].erase("Font");
  first["properties"].clear();
  EXPECT_TRUE(visual_data_replacement_plan_llm_json_schema()["$defs"].contains("Font"));
  Json flexible = flexible_slide_plan_llm_json_schema();
  flexible["$defs"]["FlexibleFlowItemPlan"].erase("anyOf");
  EXPECT_TRUE(flexible_slide_plan_llm_json_schema()["$defs"]["FlexibleFlowItemPlan"].contains("anyOf"));
}

TEST(PlanResponseSchemas, PruningFollowsReferencesTransitivelyAndKeepsOrder) {
  // The properties reach Alpha and Zeta, then Zeta leads to Mid and Mid to Leaf. Chained goes
  // because only Unused and the "$defs" nested inside Leaf refer to it, and neither counts as a
  // use. The reference into another document is ignored. Survivors keep their declared order, so
  // Alpha stays ahead of Zeta although Zeta is referenced first.
  Json schema = Json::parse(R"({
    "properties": {"a": {"$ref": "#/$defs/Zeta"}, "b": {"items": {"$ref": "#/$defs/Alpha"}},
                   "ext": {"$ref": "other.json#/Gone"}},
    "$defs": {
      "Alpha": {"type": "string"},
      "Unused": {"properties": {"x": {"$ref": "#/$defs/Chained"}}},
      "Chained": {"type": "integer"},
      "Zeta": {"properties": {"m": {"$ref": "#/$defs/Mid"}}},
      "Mid": {"anyOf": [{"$ref": "#/$defs/Leaf"}, {"type": "null"}]},
      "Leaf": {"type": "number", "$defs": {"Hidden": {"$ref": "#/$defs/Chained"}}}
    }})");
  prune_unused_schema_definitions(schema);
  EXPECT_EQ(keys_of(schema["$defs"]), (std::vector<std::string>{"Alpha", "Zeta", "Mid", "Leaf"}));

  // Without "$defs" the call changes nothing, even with a dangling reference, and adds no empty
  // "$defs" object.
  Json without_defs = Json::parse(R"({"properties": {"a": {"$ref": "#/$defs/X"}}})");
  const Json copy = without_defs;
  prune_unused_schema_definitions(without_defs);
  EXPECT_EQ(without_defs, copy);
}

}  // namespace
}  // namespace qv::template_creation
