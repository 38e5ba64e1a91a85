/*
 * Checks which JSON the plan records accept, the exact messages they give on refusal, and what
 * they write back when dumped. Builders return a valid sample of each kind; a case changes one or
 * more parts of it and passes it to outcome, which parses it as a given record type and turns the
 * result into a string. Tables of labelled cases then compare that string, so a changed location,
 * wording or number of errors fails a case. The last tests check undeclared keys across the
 * records and the round trip through dump.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"
#include "template_creation/plan/visual_replacements.hpp"

namespace qv::template_creation {
namespace {

// "ok", or "loc: msg" of every error joined by " | ".
template <class T>
std::string outcome(const Json& input) {
  // The parsed record is thrown away, since only success or failure matters here. Exceptions other
  // than ValidationError are not caught and so fail the test instead of being reported as text.
  try {
    records::parse<T>(input);
  } catch (const records::ValidationError& e) {
    std::string out;
    for (const auto& err : e.errors()) {
      if (!out.empty()) out += " | ";
      // The location is dumped as compact JSON: a field error gives ["name"], an array position
      // appears as a bare number as in ["items",1], and a check on the record as a whole gives [].
      out += err.loc.dump() + ": " + err.msg;
    }
    return out;
  }
  return "ok";
}

// The base is taken by value, so the caller's sample stays unchanged. Keys are replaced at the top
// level only: a nested object is overwritten, not merged, and a null in the patch stores null
// rather than removing the key.
Json patched(Json base, const Json& patch) {
  for (auto& [k, v] : patch.items()) base[k] = v;
  return base;
}

Json annotation() { return {{"path", "elements.0"}, {"name", "title"}, {"decorative", false}}; }
// The repeated_items cases are written against exactly these indices, 0 and 1. Changing them here
// would turn the valid partition into a failing one.
Json component() { return {{"id", "hero"}, {"description", "The hero block of the slide"}, {"element_indices", {0, 1}}}; }
// Json::array keeps a single component a list of one; a plain brace list around one Json value can
// be taken as that value itself.
Json manifest() {
  return {{"id", "cover"},
          {"description", "A cover slide with a title"},
          {"components", Json::array({component()})},
          {"annotations", Json::array({annotation()})}};
}

// The nullable fields are written out as null because leaving one out is an error of its own. The
// three values match the three categories, which the chart check demands. The key consumed_paths
// is absent and gets its default.
Json chart() {
  return Json::parse(R"({"position":{"x":10,"y":20},"size":{"width":400,"height":300},"kind":"chart",
    "path":"elements.1","chart_type":"bar","title":null,"title_color":null,"legend_color":null,"text_color":null,
    "colors":["#112233"],"x_axis":true,"y_axis":true,"x_axis_title":null,"y_axis_title":null,"axis_color":null,
    "categories":["a","b","c"],"series":[{"name":"s","values":[1,2,3]}],"data_labels":null,"legend":false,
    "x_axis_grid":false,"y_axis_grid":false,"grid_color":null,"source":null})");
}
// The value 40 lies within 0 to 100, two colours are the fewest accepted, and text_color has to be
// null for a metric. The metric cases each break one of these rules.
Json metric_infographic() {
  return Json::parse(R"({"position":{"x":0,"y":0},"size":{"width":200,"height":40},"kind":"infographic",
    "path":"elements.2","data":{"type":"metric","variant":"gauge","min_value":0,"max_value":100,"value":40},
    "colors":["#111111","#222222"],"text_color":null})");
}
// Unlike the metric sample, this one carries a text colour. A heading alone is enough for an item
// to count as having content.
Json collection_infographic() {
  return Json::parse(R"({"position":{"x":0,"y":0},"size":{"width":600,"height":200},"kind":"infographic",
    "path":"elements.3","data":{"type":"collection","variant":"timeline","items":[{"heading":"2020"}]},
    "colors":["#111111","#222222"],"text_color":"#FFFFFF"})");
}
// The row has two cells for the two columns, as the width check needs. One cell sets its colour,
// as an object, so both the null and the filled form are parsed.
Json table() {
  return Json::parse(R"({"position":{"x":0,"y":0},"size":{"width":600,"height":200},"kind":"table",
    "path":"elements.4","columns":[{"text":"A","color":null,"font":null,"alignment":null},
    {"text":"B","color":null,"font":null,"alignment":"center"}],
    "rows":[[{"text":"1","color":null,"font":null,"alignment":null},{"text":"2","color":{"color":"#FFFFFF"},"font":null,"alignment":null}]]})");
}
// The marker gap of 4 is valid only because there is a marker; a case that switches the marker to
// "none" must also set marker_gap to 0 to pass.
Json text_list() {
  return Json::parse(R"({"kind":"text-list","path":"elements.5","marker":"bullet","font":null,"gap":8,
    "marker_gap":4,"items":["one","two"]})");
}
// The vector becomes a JSON array even with no entries, so plan_of({}) gives an empty list and not
// null.
Json plan_of(std::vector<Json> replacements) { return {{"replacements", replacements}}; }

// Both keys are written whatever their values, and a null counts as not set. That is why an item
// with indices and a null flow_id is still valid.
Json flow_item(const Json& indices, const Json& flow_id) { return {{"indices", indices}, {"flow_id", flow_id}}; }
// The id doubles as the name. Items come in as a vector, so a flow with one item still holds a
// list and fails on its length rather than on its type.
Json flow(const char* id, std::vector<Json> items) {
  return {{"id", id}, {"name", id}, {"mode", "row"}, {"items", items}};
}
// Nothing here checks that the root is among the flows, which lets a case name an undeclared one.
Json region(const char* component_id, const char* root, std::vector<Json> flows) {
  return {{"component_id", component_id}, {"root_flow_id", root}, {"flows", flows}};
}
Json leaf(int a) { return flow_item(Json::array({a}), nullptr); }

// Ten characters on the right make the sample valid: with zero growth on the four sides and both
// alignments on "preserve" it would be refused as asking for nothing. A case that zeroes
// right_characters must therefore change something else to pass.
Json adjustment(const Json& patch = Json::object()) {
  return patched({{"path", "elements.0"},
               {"left_characters", 0},
               {"right_characters", 10},
               {"top_lines", 0},
               {"bottom_lines", 0},
               {"horizontal_alignment", "preserve"},
               {"vertical_alignment", "preserve"}},
              patch);
}

// The parse is wrapped in a function returning a string, so that cases for different record types
// fit in one table.
struct Case {
  const char* label;
  std::function<std::string()> run;
  std::string expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, and the label tells which case failed.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.label;
}

// Errors in a single field carry that field's location, while rules that compare several values,
// such as uniqueness and partitioning, are reported with an empty one.
TEST(PlanRecords, SemanticManifestFieldsAndChecks) {
  using A = SemanticElementAnnotation;
  using C = SemanticComponentManifest;
  using M = SemanticSlideManifest;
  // A path is "elements" and an index, followed by any number of "child" or "children" steps;
  // "children" needs an index of its own, so elements.0.children fails and
  // elements.3.child.children.12 passes. Repeated items must cover the indices 0 and 1 exactly
  // once: {0, 1} with {1} overlaps, {0} with {2} misses 1, and {1} with {0} passes because order
  // does not matter. An empty item is spelled Json::array() since bare braces would give null.
  run_cases({
      {"valid manifest, shortest path", [] { return outcome<M>(manifest()); }, "ok"},
      {"capital in name", [] { return outcome<A>(patched(annotation(), {{"name", "Title"}})); },
       R"(["name"]: String should match pattern '^[a-z][a-z0-9_]*$')"},
      {"leading digit in name", [] { return outcome<A>(patched(annotation(), {{"name", "1title"}})); },
       R"(["name"]: String should match pattern '^[a-z][a-z0-9_]*$')"},
      {"children step without index",
       [] { return outcome<A>(patched(annotation(), {{"path", "elements.0.children"}})); },
       R"(["path"]: String should match pattern '^elements\.\d+(?:\.(?:child|children\.\d+))*$')"},
      {"unknown step", [] { return outcome<A>(patched(annotation(), {{"path", "elements.0.items.1"}})); },
       R"(["path"]: String should match pattern '^elements\.\d+(?:\.(?:child|children\.\d+))*$')"},
      {"nested path", [] { return outcome<A>(patched(annotation(), {{"path", "elements.3.child.children.12"}})); }, "ok"},
      {"icon fields", [] {
         // The colour mixes upper and lower case hex digits on purpose, as the pattern accepts
         // both.
         return outcome<A>(patched(annotation(), {{"is_icon", true}, {"color", "#A0b1C2"}, {"icon_type", "duotone"}}));
       }, "ok"},
      {"bad colour", [] { return outcome<A>(patched(annotation(), {{"color", "#12345"}})); },
       R"(["color"]: String should match pattern '^#[0-9A-Fa-f]{6}$')"},
      {"negative index", [] { return outcome<C>(patched(component(), {{"element_indices", {0, -1}}})); },
       R"([]: Value error, component element indices must be non-negative)"},
      {"repeated index", [] { return outcome<C>(patched(component(), {{"element_indices", {1, 1}}})); },
       R"([]: Value error, component element indices must be unique)"},
      {"one repeated item", [] { return outcome<C>(patched(component(), {{"repeated_items", {{0, 1}}}})); },
       R"([]: Value error, repeated_items must contain at least two items)"},
      {"empty repeated item",
       [] { return outcome<C>(patched(component(), {{"repeated_items", Json::array({{0, 1}, Json::array()})}})); },
       R"([]: Value error, repeated_items cannot contain an empty item)"},
      {"items overlap", [] { return outcome<C>(patched(component(), {{"repeated_items", {{0, 1}, {1}}}})); },
       R"([]: Value error, repeated_items must partition the component element indices)"},
      {"items miss an index", [] { return outcome<C>(patched(component(), {{"repeated_items", {{0}, {2}}}})); },
       R"([]: Value error, repeated_items must partition the component element indices)"},
      {"items partition", [] { return outcome<C>(patched(component(), {{"repeated_items", {{1}, {0}}}})); }, "ok"},
      {"short description", [] { return outcome<C>(patched(component(), {{"description", "short"}})); },
       R"(["description"]: String should have at least 10 characters)"},
      {"duplicate component ids",
       [] { return outcome<M>(patched(manifest(), {{"components", {component(), component()}}})); },
       R"([]: Value error, semantic component ids must be unique)"},
      {"duplicate annotation paths",
       [] { return outcome<M>(patched(manifest(), {{"annotations", {annotation(), annotation()}}})); },
       R"([]: Value error, semantic annotation paths must be unique)"},
      {"no components", [] { return outcome<M>(patched(manifest(), {{"components", Json::array()}})); },
       R"(["components"]: List should have at least 1 item after validation, not 0)"},
  });
}

// Where a value can be one of several types, the chosen tag becomes part of the error location: a
// bad metric is reported under ["data","metric"] although the input has no key of that name.
// Whoever reads these locations cannot use them directly as a path into the JSON.
TEST(PlanRecords, VisualReplacementChecks) {
  using P = VisualDataReplacementPlan;
  // Several cases change two things or choose their numbers so that one rule alone fails, because
  // outcome joins errors and a second one would alter the string. Bounds are tested just past the
  // limit where possible, such as 100.5 against a maximum of 100. For a metric, an empty range of
  // 0 to 0 is reported as a range error, although the value 40 lies outside it as well.
  run_cases({
      {"every kind at once",
       [] { return outcome<P>(plan_of({chart(), metric_infographic(), collection_infographic(), table(), text_list()})); },
       "ok"},
      {"series shorter than categories",
       [] { Json c = chart(); c["series"][0]["values"] = {1, 2}; return outcome<VisualChartReplacement>(c); },
       R"([]: Value error, chart series values must match categories)"},
      {"donut with two series",
       [] {
         // Both series keep three values to match the three categories, so the length rule holds
         // and only the limit of one series for a donut can fail.
         Json c = chart();
         c["chart_type"] = "donut";
         c["series"] = Json::parse(R"([{"name":"a","values":[1,2,3]},{"name":"b","values":[1,2,3]}])");
         return outcome<VisualChartReplacement>(c);
       },
       R"([]: Value error, pie and donut replacements must contain one series)"},
      {"nullable chart field left out", [] { Json c = chart(); c.erase("title"); return outcome<VisualChartReplacement>(c); },
       R"(["title"]: Field required)"},
      {"metric out of range",
       [] { Json i = metric_infographic(); i["data"]["value"] = 120; return outcome<VisualInfographicReplacement>(i); },
       R"(["data","metric"]: Value error, metric value must fit its declared range)"},
      {"metric with empty range",
       [] { Json i = metric_infographic(); i["data"]["max_value"] = 0; return outcome<VisualInfographicReplacement>(i); },
       R"(["data","metric"]: Value error, max_value must be greater than min_value)"},
      {"metric with text colour",
       [] { Json i = metric_infographic(); i["text_color"] = "#000000"; return outcome<VisualInfographicReplacement>(i); },
       R"([]: Value error, metric infographic text_color must be null)"},
      {"metric with nine colours",
       [] {
         // Appending one digit to five zeros gives valid six digit colours from #000000 to
         // #000008, so the count is the only thing wrong. The trick works for n below 10 only.
         Json i = metric_infographic();
         i["colors"] = Json::array();
         for (int n = 0; n < 9; ++n) i["colors"].push_back("#00000" + std::to_string(n));
         return outcome<VisualInfographicReplacement>(i);
       },
       R"([]: Value error, metric infographic colors cannot exceed eight slots)"},
      {"collection may carry nine colours and a text colour",
       [] {
         // The sample's two colours plus seven make nine, one more than a metric may have. The
         // case passes, which shows that the limit of eight and the null text colour apply to
         // metrics and not to collections.
         Json i = collection_infographic();
         for (int n = 0; n < 7; ++n) i["colors"].push_back("#00000" + std::to_string(n));
         return outcome<VisualInfographicReplacement>(i);
       },
       "ok"},
      {"empty infographic item",
       [] {
         // Five explicit nulls count the same as an item with nothing in it. The location ends in
         // the item's index, 0, because the check belongs to the item and not to the list.
         Json i = collection_infographic();
         i["data"]["items"] = Json::parse(R"([{"icon":null,"heading":null,"description":null,"focus":null,"value":null}])");
         return outcome<VisualInfographicReplacement>(i);
       },
       R"(["data","collection","items",0]: Value error, infographic item must contain visible content)"},
      {"item icon as object", [] {
         // An icon may be given as an object with a url, and an icon alone is enough visible
         // content for an item.
         Json i = collection_infographic();
         i["data"]["items"] = Json::parse(R"([{"icon":{"url":"/static/icons/a.svg"}}])");
         return outcome<VisualInfographicReplacement>(i);
       }, "ok"},
      {"item value above 100", [] {
         // The half above 100 shows that fractions are compared as they are and not rounded down
         // into range.
         Json i = collection_infographic();
         i["data"]["items"] = Json::parse(R"([{"value":100.5}])");
         return outcome<VisualInfographicReplacement>(i);
       },
       R"(["data","collection","items",0,"value"]: Input should be less than or equal to 100)"},
      {"span offset beyond its column", [] {
         // The start has a column but no offset and raises no error, so the offset is optional.
         // The end's offset of 1.5 is beyond the maximum of 1 and is the only fault reported.
         return outcome<VisualMatrixSpan>(Json::parse(R"({"name":"a","start":{"column":0},"end":{"column":1,"offset":1.5}})"));
       },
       R"(["end","offset"]: Input should be less than or equal to 1)"},
      {"one colour", [] { Json i = collection_infographic(); i["colors"] = {"#111111"}; return outcome<VisualInfographicReplacement>(i); },
       R"(["colors"]: List should have at least 2 items after validation, not 1)"},
      {"unknown data type", [] { Json i = collection_infographic(); i["data"]["type"] = "pie"; return outcome<VisualInfographicReplacement>(i); },
       R"(["data"]: Input tag 'pie' found using 'type' does not match any of the expected tags: 'metric', 'collection', 'graph', 'matrix')"},
      {"table row of the wrong width",
       [] { Json t = table(); t["rows"][0].erase(1); return outcome<VisualTableReplacement>(t); },
       R"([]: Value error, table replacement rows must match columns)"},
      {"unmarked list with a marker gap",
       [] { return outcome<VisualTextListReplacement>(patched(text_list(), {{"marker", "none"}, {"marker_gap", 4}})); },
       R"([]: Value error, an unmarked text list must have marker_gap=0)"},
      {"unmarked list without a marker gap",
       [] { return outcome<VisualTextListReplacement>(patched(text_list(), {{"marker", "none"}, {"marker_gap", 0}})); }, "ok"},
      {"unknown marker", [] { return outcome<VisualTextListReplacement>(patched(text_list(), {{"marker", "dash"}})); },
       R"(["marker"]: Input should be 'bullet', 'number' or 'none')"},
      {"empty list item", [] { return outcome<VisualTextListReplacement>(patched(text_list(), {{"items", {"a", ""}}})); },
       R"(["items",1]: String should have at least 1 character)"},
  });
}

// These rules compare paths, first within one replacement and then between replacements. A
// replacement covers its own path together with the paths it consumes, so both take part in the
// conflict checks.
TEST(PlanRecords, ReplacementPlanPathRules) {
  using P = VisualDataReplacementPlan;
  // Moves a sample to a given path and writes its consumed paths. The list is set to an empty
  // array first, so a replacement that consumes nothing carries [] and a case can push further
  // paths onto it.
  auto at = [](Json r, const char* path, std::vector<const char*> consumed = {}) {
    r["path"] = path;
    r["consumed_paths"] = Json::array();
    for (auto* c : consumed) r["consumed_paths"].push_back(c);
    return r;
  };
  // When a replacement both repeats a consumed path and consumes its own, the message about the
  // primary path wins, so that check comes before the one for uniqueness. Containment is decided
  // at a dot: elements.2 contains elements.2.children.0 but not elements.20, which a plain prefix
  // comparison would get wrong. Consumed paths count as well, so elements.4.child clashes with a
  // replacement at elements.4. The lambdas may capture by reference because run_cases calls them
  // before it returns.
  run_cases({
      {"two replacements for one region",
       [&] { return outcome<P>(plan_of({at(chart(), "elements.1"), at(table(), "elements.1")})); },
       R"([]: Value error, a visual region can have at most one replacement)"},
      {"consumes its own path", [&] { return outcome<P>(plan_of({at(chart(), "elements.1", {"elements.1"})})); },
       R"([]: Value error, consumed_paths must not repeat the primary path)"},
      {"consumes its own path after a repeat",
       [&] { return outcome<P>(plan_of({at(chart(), "elements.1", {"elements.2", "elements.2", "elements.1"})})); },
       R"([]: Value error, consumed_paths must not repeat the primary path)"},
      {"consumes a path twice",
       [&] { return outcome<P>(plan_of({at(chart(), "elements.1", {"elements.2", "elements.2"})})); },
       R"([]: Value error, consumed_paths must be unique per replacement)"},
      {"two replacements consume one path",
       [&] {
         // Both replacements have their own primary path and a consumed list without repeats, so
         // the clash on elements.3 shows only when the two are compared.
         return outcome<P>(plan_of({at(chart(), "elements.1", {"elements.3"}), at(text_list(), "elements.2", {"elements.3"})}));
       },
       R"([]: Value error, visual replacements cannot consume the same source path)"},
      {"one consumes another's primary",
       [&] { return outcome<P>(plan_of({at(chart(), "elements.1", {"elements.2"}), at(table(), "elements.2")})); },
       R"([]: Value error, visual replacements cannot consume the same source path)"},
      {"nested regions",
       [&] { return outcome<P>(plan_of({at(chart(), "elements.2"), at(table(), "elements.2.children.0")})); },
       R"([]: Value error, replacement regions cannot contain one another)"},
      {"nested through a consumed path",
       [&] { return outcome<P>(plan_of({at(chart(), "elements.1", {"elements.4.child"}), at(table(), "elements.4")})); },
       R"([]: Value error, replacement regions cannot contain one another)"},
      {"shared prefix without a dot",
       [&] { return outcome<P>(plan_of({at(chart(), "elements.2"), at(table(), "elements.20")})); }, "ok"},
      {"empty plan", [] { return outcome<P>(Json{{"replacements", Json::array()}}); }, "ok"},
      {"too many consumed paths", [&] {
         // The loop yields 81 different, well formed paths, from elements.1100 to elements.1180,
         // none of them equal to the primary elements.1. Only the limit of 80 can fail. The
         // location names the kind, "chart", after the index in the list.
         Json r = at(chart(), "elements.1");
         for (int i = 0; i < 81; ++i) r["consumed_paths"].push_back("elements.1" + std::to_string(i + 100));
         return outcome<P>(plan_of({r}));
       },
       R"(["replacements",0,"chart","consumed_paths"]: List should have at most 80 items after validation, not 81)"},
  });
}

// Flows refer to each other by id instead of being nested: an item holds either element indices or
// the id of another flow.
TEST(PlanRecords, FlexibleSlidePlanChecks) {
  using I = FlexibleFlowItemPlan;
  using P = FlexibleSlidePlan;
  // The root flow "row" holds element 0 and a reference to "col", which holds elements 1 and 2.
  // This gives a two level layout with both kinds of item.
  const Json good = region("cards", "row", {flow("row", {leaf(0), flow_item(nullptr, "col")}),
                                            flow("col", {leaf(1), leaf(2)})});
  // An empty indices array still counts as set, so it is refused for being empty and not for
  // lacking a choice between indices and flow_id. A flow needs at least two items. Using the same
  // valid region twice breaks only the rule of one region for each component.
  run_cases({
      {"valid plan", [&] { return outcome<P>(Json{{"regions", {good}}}); }, "ok"},
      {"both set", [] { return outcome<I>(flow_item({1}, "col")); },
       R"([]: Value error, flow item must contain either indices or flow_id)"},
      {"neither set", [] { return outcome<I>(Json::object()); },
       R"([]: Value error, flow item must contain either indices or flow_id)"},
      {"empty indices", [] { return outcome<I>(flow_item(Json::array(), nullptr)); },
       R"([]: Value error, flow item indices cannot be empty)"},
      {"repeated indices", [] { return outcome<I>(flow_item({3, 3}, nullptr)); },
       R"([]: Value error, flow item indices must be unique)"},
      {"negative index", [] { return outcome<I>(flow_item({-1}, nullptr)); },
       R"([]: Value error, flow item indices must be non-negative)"},
      {"unary node", [] { return outcome<FlexibleFlowNodePlan>(flow("row", {leaf(0)})); },
       R"(["items"]: List should have at least 2 items after validation, not 1)"},
      {"unknown mode", [] { return outcome<FlexibleFlowNodePlan>(patched(flow("row", {leaf(0), leaf(1)}), {{"mode", "stack"}})); },
       R"(["mode"]: Input should be 'row', 'column', 'grid' or 'group')"},
      {"undeclared root",
       [] { return outcome<FlexibleRegionPlan>(region("cards", "grid", {flow("row", {leaf(0), leaf(1)})})); },
       R"([]: Value error, root_flow_id must reference a declared flow)"},
      {"duplicate flow ids",
       [] {
         // Each flow is valid by itself and the root "row" is declared, so the shared id is the
         // only thing left to refuse.
         return outcome<FlexibleRegionPlan>(region("cards", "row", {flow("row", {leaf(0), leaf(1)}), flow("row", {leaf(2), leaf(3)})}));
       },
       R"([]: Value error, flexible flow ids must be unique)"},
      {"two regions for one component", [&] { return outcome<P>(Json{{"regions", {good, good}}}); },
       R"([]: Value error, a component can contain at most one flexible region)"},
  });
}

// The older form, with expand and max_lines, is turned into the current fields before the limits
// are checked. Its errors therefore name the new fields: max_lines of 20 with "top" is reported at
// top_lines.
TEST(PlanRecords, TextCapacityAdjustmentChecksAndOlderForm) {
  using A = TextCapacityAdjustment;
  // Growth is limited to 200 characters and 12 lines on a side, and 201 and 13 are the first
  // values refused. A change of alignment is enough without growth. An older form with an empty
  // expand list turns into zero growth, so it meets the same refusal as a current one that asks
  // for nothing.
  run_cases({
      {"growth only", [] { return outcome<A>(adjustment()); }, "ok"},
      {"no-op", [] { return outcome<A>(adjustment({{"right_characters", 0}})); },
       R"([]: Value error, text capacity adjustment must request growth or alignment)"},
      {"alignment only", [] { return outcome<A>(adjustment({{"right_characters", 0}, {"horizontal_alignment", "center"}})); },
       "ok"},
      {"too many lines", [] { return outcome<A>(adjustment({{"bottom_lines", 13}})); },
       R"(["bottom_lines"]: Input should be less than or equal to 12)"},
      {"too many characters", [] { return outcome<A>(adjustment({{"left_characters", 201}})); },
       R"(["left_characters"]: Input should be less than or equal to 200)"},
      {"unknown vertical alignment", [] { return outcome<A>(adjustment({{"vertical_alignment", "center"}})); },
       R"(["vertical_alignment"]: Input should be 'preserve', 'top', 'middle' or 'bottom')"},
      {"older form without growth", [] { return outcome<A>(Json{{"path", "elements.0"}, {"expand", Json::array()}}); },
       R"([]: Value error, text capacity adjustment must request growth or alignment)"},
      {"older form with too many lines",
       [] { return outcome<A>(Json{{"path", "elements.0"}, {"expand", {"top"}}, {"max_lines", 20}}); },
       R"(["top_lines"]: Input should be less than or equal to 12)"},
      {"duplicate paths",
       [] { return outcome<TextCapacityPlan>(Json{{"adjustments", {adjustment(), adjustment({{"top_lines", 1}})}}}); },
       R"([]: Value error, a text box can have at most one capacity adjustment)"},
  });

  // A side listed in expand gets the full 200 characters when horizontal and max_lines when
  // vertical, so "right" and "bottom" with 3 lines give 200 and 3. Sides not listed get 0, and
  // both alignments become "preserve".
  const auto upgraded = records::dump(records::parse<A>(
      Json{{"path", "elements.1.child"}, {"expand", {"right", "bottom"}}, {"max_lines", 3}}));
  EXPECT_EQ(upgraded, Json::parse(R"({"path":"elements.1.child","left_characters":0,"right_characters":200,
      "top_lines":0,"bottom_lines":3,"horizontal_alignment":"preserve","vertical_alignment":"preserve"})"));
  // With max_lines null, "top" adds no lines and stays at 0. The record is still accepted because
  // "left" brings 200 characters of growth.
  const auto both_sides =
      records::parse<A>(Json{{"path", "elements.1"}, {"expand", {"left", "top"}}, {"max_lines", nullptr}});
  EXPECT_EQ(both_sides.left_characters, 200);
  EXPECT_EQ(both_sides.top_lines, 0);
  EXPECT_EQ(both_sides.right_characters, 0);
}

// A misspelt or invented key must be an error and not silently dropped, so each record listed here
// is given one key it does not declare.
TEST(PlanRecords, EveryPlanRecordRefusesUndeclaredKeys) {
  // Each entry merges an extra object into a sample that is valid without it. Nested records such
  // as the metric data or a table cell are parsed alone, so their refusal does not depend on the
  // parent record. A new plan record has to be added here by hand to be covered.
  const std::vector<std::pair<const char*, std::function<std::string(const Json&)>>> records_with_samples = {
      {"annotation", [](const Json& x) { return outcome<SemanticElementAnnotation>(patched(annotation(), x)); }},
      {"component", [](const Json& x) { return outcome<SemanticComponentManifest>(patched(component(), x)); }},
      {"manifest", [](const Json& x) { return outcome<SemanticSlideManifest>(patched(manifest(), x)); }},
      {"chart", [](const Json& x) { return outcome<VisualChartReplacement>(patched(chart(), x)); }},
      {"infographic", [](const Json& x) { return outcome<VisualInfographicReplacement>(patched(metric_infographic(), x)); }},
      {"metric data", [](const Json& x) { return outcome<VisualMetricInfographicData>(patched(metric_infographic()["data"], x)); }},
      {"collection data",
       [](const Json& x) { return outcome<VisualCollectionInfographicData>(patched(collection_infographic()["data"], x)); }},
      {"infographic item", [](const Json& x) { return outcome<VisualInfographicItem>(patched(Json{{"heading", "h"}}, x)); }},
      {"graph node", [](const Json& x) { return outcome<VisualGraphInfographicNode>(patched(Json{{"id", "n"}}, x)); }},
      {"matrix position", [](const Json& x) { return outcome<VisualMatrixPosition>(patched(Json{{"column", 0}}, x)); }},
      {"matrix row", [](const Json& x) { return outcome<VisualMatrixRow>(patched(Json{{"label", "r"}}, x)); }},
      {"matrix item", [](const Json& x) { return outcome<VisualMatrixItem>(patched(Json::object(), x)); }},
      {"matrix data",
       [](const Json& x) { return outcome<VisualMatrixInfographicData>(patched(Json{{"type", "matrix"}, {"variant", "gantt"}}, x)); }},
      {"table", [](const Json& x) { return outcome<VisualTableReplacement>(patched(table(), x)); }},
      {"table cell", [](const Json& x) { return outcome<VisualTableCell>(patched(table()["columns"][0], x)); }},
      {"text list", [](const Json& x) { return outcome<VisualTextListReplacement>(patched(text_list(), x)); }},
      {"replacement plan", [](const Json& x) { return outcome<VisualDataReplacementPlan>(patched(plan_of({}), x)); }},
      {"flow item", [](const Json& x) { return outcome<FlexibleFlowItemPlan>(patched(leaf(0), x)); }},
      {"flow node", [](const Json& x) { return outcome<FlexibleFlowNodePlan>(patched(flow("row", {leaf(0), leaf(1)}), x)); }},
      {"region", [](const Json& x) {
         return outcome<FlexibleRegionPlan>(patched(region("c", "row", {flow("row", {leaf(0), leaf(1)})}), x));
       }},
      {"flexible plan", [](const Json& x) { return outcome<FlexibleSlidePlan>(patched(Json{{"regions", Json::array()}}, x)); }},
      {"adjustment", [](const Json& x) { return outcome<TextCapacityAdjustment>(patched(adjustment(), x)); }},
      {"capacity plan", [](const Json& x) { return outcome<TextCapacityPlan>(patched(Json{{"adjustments", Json::array()}}, x)); }},
  };
  // The empty patch runs first to prove that the sample itself is valid. Without it, a broken
  // sample would be hard to tell from a record that handles the extra key wrongly.
  for (const auto& [label, run] : records_with_samples) {
    EXPECT_EQ(run(Json::object()), "ok") << label;
    // The exact comparison also shows that the undeclared key is the only error, since a second
    // one would be joined to the string.
    EXPECT_EQ(run(Json{{"note", 1}}), R"(["note"]: Extra inputs are not permitted)") << label;
  }
}

TEST(PlanRecords, DumpKeepsNullsAndNumberForms) {
  // The sample leaves out consumed_paths and dump writes it as an empty list, so the expected side
  // has that key added. Both sides are read again as nlohmann::json, which sorts object keys, so
  // the comparison does not depend on their order.
  const Json dumped = records::dump(records::parse<VisualChartReplacement>(chart()));
  // Same members regardless of order.
  EXPECT_EQ(nlohmann::json::parse(dumped.dump()),
            nlohmann::json::parse(patched(chart(), {{"consumed_paths", Json::array()}}).dump()));
  // A null field must be written as null and not dropped, because the chart record refuses input
  // in which title is missing.
  EXPECT_TRUE(dumped["title"].is_null());
  // The equality check above cannot see this, since 10 and 10.0 compare as equal; an integer
  // coordinate has to come out as an integer.
  EXPECT_TRUE(dumped["position"]["x"].is_number_integer());

  // The input leaves out the top level items, the criteria and the start's offset, so the dump
  // shows which default each of them gets.
  const Json matrix = records::dump(records::parse<VisualMatrixInfographicData>(Json::parse(
      R"({"type":"matrix","variant":"gantt","columns":["Q1","Q2"],"rows":[{"label":"Build",
      "items":[{"name":"MVP","start":{"column":0},"end":{"column":1,"offset":0.5}}]}]})")));
  // A list that was left out is written as an empty array, whereas criteria, checked below, comes
  // out as null. Readers of the dump have to expect both forms.
  EXPECT_EQ(matrix["items"], Json::array());
  // The missing offset is filled in as 0, even inside a span nested in a row's item.
  EXPECT_EQ(matrix["rows"][0]["items"][0]["start"], Json::parse(R"({"column":0,"offset":0})"));
  EXPECT_EQ(matrix["criteria"], nullptr);
}

}  // namespace
}  // namespace qv::template_creation
