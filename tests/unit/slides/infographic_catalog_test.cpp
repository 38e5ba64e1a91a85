/*
 * Tests the infographic catalogue and the normalizer that checks data for each kind. The catalogue
 * side covers order, fields, search and default sizes, and shows that returned JSON can be changed
 * without touching the source. The normalizer side runs a table of inputs through failure, which
 * turns the outcome into text. The two meet where the example data of each catalogue entry must
 * pass the normalizer.
 */
#include "slides/infographic_catalog.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "slides/infographic_normalize.hpp"
#include "slides/slide_enums.hpp"

namespace qv::slides {
namespace {

// Reduces entries to their type names in result order, so the search tests check ranking as well
// as membership.
std::vector<std::string> types_of(const Json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["type"].get<std::string>());
  return out;
}

TEST(InfographicCatalog, EntriesInOrderWithTheirFields) {
  const Json all = infographic_catalog_json();
  // The count is asserted first and fatally, because the fixed indexes below run up to 26.
  ASSERT_EQ(all.size(), 27u);
  // Comparing the dumped text pins the order of the keys too, which a comparison of parsed objects
  // might not.
  EXPECT_EQ(all[0].dump(),
            R"({"type":"progress_bar","name":"Progress bar","category":"metric","best_for":"One value measured against a minimum and maximum.","required_data":["min_value:number","max_value:number","value:number"],"default_size":{"width":420,"height":74},"example_data":{"min_value":0,"max_value":100,"value":68}})");
  EXPECT_EQ(all[21]["required_data"],
            Json::array({"before_label: string", "after_label: string", "items: an even number of paired items"}));
  EXPECT_EQ(all[26]["type"], "mind_map");
  EXPECT_EQ(all[15]["example_data"]["center_image"], nullptr);
  // The enumeration texts come from the catalogue, in its order.
  EXPECT_EQ(records::enum_text(InfographicType::org_chart), "org_chart");
  EXPECT_EQ(records::enum_text(StructuralInfographicType::gantt), "gantt");
  EXPECT_EQ(records::enum_text(StructuralInfographicType::mind_map), "mind_map");
  // This lookup gives the same widths as the catalogue entries, keyed by the type text.
  EXPECT_EQ(INFOGRAPHIC_BY_TYPE.at("radial_cycle").default_width, 620);
  EXPECT_FALSE(INFOGRAPHIC_BY_TYPE.contains("bubble"));
}

TEST(InfographicCatalog, EveryExampleIsValidDataForItsKind) {
  for (const auto& e : INFOGRAPHIC_CATALOG) {
    const Json example = Json::parse(e.example_data_json);
    EXPECT_FALSE(example.contains("type")) << e.type;
    // Declared outside the macro, since ASSERT_NO_THROW runs its statement in a block of its own
    // and the result is needed afterwards.
    Json normalized;
    ASSERT_NO_THROW(normalized = normalize_infographic_data(e.type, example)) << e.type;
    // The examples carry no type, so this value can only have come from the normalizer.
    EXPECT_EQ(normalized["type"], std::string(e.type));
  }
}

TEST(InfographicCatalog, Search) {
  // Matching ignores case and looks for the query inside the text, so one word finds both funnels.
  EXPECT_EQ(types_of(search_infographic_catalog({.query = "FUNNEL"})),
            (std::vector<std::string>{"conversion_funnel", "vertical_funnel"}));
  // The query may span the joined fields (type "progress_bar", name "Progress bar").
  EXPECT_EQ(types_of(search_infographic_catalog({.query = "bar progress"})), std::vector<std::string>{"progress_bar"});
  // A given type decides alone: gauge is returned although it does not match the query "funnel".
  EXPECT_EQ(types_of(search_infographic_catalog({.infographic_type = "gauge", .query = "funnel"})),
            std::vector<std::string>{"gauge"});
  // An unknown type gives an empty result and does not fall back to the whole catalogue.
  EXPECT_TRUE(search_infographic_catalog({.infographic_type = "bubble"}).empty());
  // A query of blanks counts as no query, so all 27 entries come back.
  EXPECT_EQ(search_infographic_catalog({.query = "   "}).size(), 27u);
  EXPECT_EQ(search_infographic_catalog({}).size(), 27u);
  // required_data and example_data are not searched.
  EXPECT_TRUE(search_infographic_catalog({.query = "min_value"}).empty());
  // Case folding beyond ASCII: the sharp s folds to "ss".
  EXPECT_EQ(types_of(search_infographic_catalog({.query = "PROCEß"})),
            (std::vector<std::string>{"supply_chain", "chevron_process"}));
}

TEST(InfographicCatalog, ResultsAreCopies) {
  // Results are altered at the top level and inside a nested object, then fetched again, so a
  // shared inner object would show up as well.
  Json found = search_infographic_catalog({.infographic_type = "gauge"});
  found[0]["name"] = "changed";
  found[0]["default_size"]["width"] = 1;
  Json size = infographic_default_size("gauge");
  size["width"] = 2;
  EXPECT_EQ(search_infographic_catalog({.infographic_type = "gauge"})[0]["name"], "Gauge");
  EXPECT_EQ(infographic_default_size("gauge"), Json::parse(R"({"width":320,"height":190})"));
  // An unknown kind throws here, unlike the search, which returns nothing.
  EXPECT_THROW(infographic_default_size("bubble"), std::out_of_range);
}

// Returns the message of the ValueError, or "passed" when the data is accepted. Another kind of
// exception is not caught and fails the calling test, so a rule must report through ValueError.
std::string failure(std::string_view kind, const char* data) {
  try {
    normalize_infographic_data(kind, Json::parse(data));
  } catch (const records::ValueError& e) {
    return e.what();
  }
  return "passed";
}

// Each case breaks one rule or sits just inside it. Where an input breaks two, the expected
// message shows which check runs first: a risk_matrix with three items and no center_label reports
// the label, and gantt reports its columns before its rows.
TEST(InfographicNormalize, RulesAndMessages) {
  struct Case {
    const char* kind;
    // The optional type in the data must equal the kind, and null counts as not supplied. Labels
    // must hold visible text, so a title of two blanks is refused, while the heading of a funnel
    // item only has to be present and may be empty.
    const char* data;
    // The whole message is compared, including the kind's name, so a change of wording in the
    // normalizer needs a change here.
    const char* want;
  };
  // Numbers exclude booleans, so true is no value for a gauge. The range includes its ends: 1.5
  // passes with a maximum of 1.5, 150 fails against 100, and equal bounds are refused. Counts are
  // checked per kind: before_after accepts 4 items but not 1 or 3, and two criteria need two
  // values in each item. In org_chart a null parent_id marks an item without a parent, while "cfo"
  // fails because no item has that id.
  const Case cases[] = {
      {"timeline", R"({"type":"gauge"})", "data.type must match infographicType when it is supplied."},
      {"timeline", R"({"type":null,"items":["a"]})", "passed"},
      {"gauge", R"({"min_value":0,"max_value":100,"value":150})", "value must be between min_value and max_value."},
      {"gauge", R"({"min_value":0,"max_value":100,"value":true})", "gauge requires numeric min_value, max_value, and value."},
      {"progress_bar", R"({"min_value":0,"max_value":100})", "progress_bar requires numeric min_value, max_value, and value."},
      {"gauge", R"({"min_value":5,"max_value":5,"value":5})", "max_value must be greater than min_value."},
      {"gauge", R"({"min_value":0,"max_value":1.5,"value":1.5,"items":"anything"})", "passed"},
      {"gantt", R"({"columns":[],"rows":[]})", "gantt requires a non-empty columns array."},
      {"gantt", R"({"columns":[{"label":" "}],"rows":[]})", "Every gantt column must contain a non-empty label."},
      {"gantt", R"({"columns":["Q1"],"rows":[]})", "Every gantt column must contain a non-empty label."},
      {"gantt", R"({"columns":[{"label":"Q1"}],"rows":[]})", "gantt requires a non-empty rows array."},
      {"gantt", R"({"columns":[{"label":"Q1"}],"rows":[{"label":"x"}]})", "Every gantt row must contain label and items fields."},
      {"gantt", R"({"columns":[{"label":"Q1"}],"rows":[{"label":"","items":[1]}]})", "passed"},
      {"timeline", R"({"type":"timeline","items":[]})", "timeline requires a non-empty items array."},
      {"timeline", R"({"items":{"a":1}})", "timeline requires a non-empty items array."},
      {"timeline", R"({"items":["plain","strings"]})", "passed"},
      {"pillar_framework", R"({"title":"  ","items":[{}]})", "pillar_framework requires a non-empty title string."},
      {"transformation_hub", R"({"items":[{}]})", "transformation_hub requires a non-empty center_label string."},
      {"risk_matrix", R"({"center_label":"R","items":[1,2,3]})", "risk_matrix requires exactly four items."},
      {"risk_matrix", R"({"items":[1,2,3]})", "risk_matrix requires a non-empty center_label string."},
      {"before_after", R"({"before_label":"B","after_label":"A","items":[1,2,3]})",
       "before_after requires an even number of at least two items."},
      {"before_after", R"({"before_label":"B","after_label":"A","items":[1]})",
       "before_after requires an even number of at least two items."},
      {"before_after", R"({"before_label":"B","after_label":"A","items":[1,2,3,4]})", "passed"},
      {"before_after", R"({"before_label":"B","items":[1,2]})", "before_after requires a non-empty after_label string."},
      {"impact_effort_matrix", R"({"x_axis_label":"I","y_axis_label":"E","low_label":"L","items":[1,2,3,4]})",
       "impact_effort_matrix requires a non-empty high_label string."},
      {"impact_effort_matrix", R"({"x_axis_label":"I","y_axis_label":"E","low_label":"L","high_label":"H","items":[1]})",
       "impact_effort_matrix requires exactly four items."},
      {"conversion_funnel", R"({"items":[{"heading":"a","value":true}]})",
       "Every conversion_funnel item requires a heading and numeric value."},
      {"vertical_funnel", R"({"items":[{"value":3}]})", "Every vertical_funnel item requires a heading and numeric value."},
      {"vertical_funnel", R"({"items":[{"heading":"","value":2.5}]})", "passed"},
      {"comparison_matrix", R"({"criteria":["Cost"," "],"items":[{}]})",
       "comparison_matrix requires a non-empty criteria string array."},
      {"comparison_matrix", R"({"criteria":["Cost","Speed"],"items":[{"heading":"A","values":["Low"]}]})",
       "Every comparison_matrix item needs one value for each criterion."},
      {"org_chart", R"({"items":[{"id":"ceo"},{"id":"ceo"}]})", "org_chart requires a unique string id on every item."},
      {"decision_tree", R"({"items":[{"id":1}]})", "decision_tree requires a unique string id on every item."},
      {"org_chart", R"({"items":[{"id":"ceo","parent_id":null},{"id":"cto","parent_id":"cfo"}]})",
       "Every org_chart parent_id must reference another item id."},
      {"org_chart", R"({"items":[{"id":"ceo","parent_id":null},{"id":"cto","parent_id":"ceo"}]})", "passed"},
  };
  // The kind and data are printed on failure, since the loop gives no other hint of which case
  // broke.
  for (const auto& c : cases) EXPECT_EQ(failure(c.kind, c.data), c.want) << c.kind << " " << c.data;
}

TEST(InfographicNormalize, ReturnsACopyWithTheKind) {
  // Neither note nor extra is something the rules ask for; both must survive, so unknown keys are
  // kept at the top level and inside items.
  const Json data = Json::parse(R"({"items":[{"heading":"a","extra":1}],"note":"kept"})");
  const Json out = normalize_infographic_data("pyramid", data);
  // The type is added after the existing keys, and the dumped text fixes that position.
  EXPECT_EQ(out.dump(), R"({"items":[{"heading":"a","extra":1}],"note":"kept","type":"pyramid"})");
  // The kind is written to the returned copy only, so the caller's data stays without a type.
  EXPECT_FALSE(data.contains("type"));
}

}  // namespace
}  // namespace qv::slides
