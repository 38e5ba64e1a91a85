/*
 * Builds the JSON schemas that tell a model how to answer the planning passes. Two are taken
 * straight from their records; the flexible plan and the visual replacement plan are generated the
 * same way and then edited in place. The edits rely on the generated layout, such as definition
 * names under "$defs" and nullable fields written as "anyOf", so renaming a record or field means
 * changing the string keys here too. The replacement schema is pruned last, once its new
 * references are in place.
 */
#include "template_creation/plan/plan_response_schemas.hpp"

#include <set>
#include <string>
#include <vector>

#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"
#include "template_creation/plan/visual_replacements.hpp"

namespace qv::template_creation {

namespace {

constexpr std::string_view DEFS_REF_PREFIX = "#/$defs/";

// The non-null branch of a nullable property.
Json non_null_branch(const Json& property) {
  // An alternative without a "type", such as a bare "$ref", reads as "" and so counts as non-null.
  // The result is a copy that the caller may edit without touching the schema.
  for (const auto& alt : property.at("anyOf"))
    if (alt.value("type", "") != "null") return alt;
  return property;
}

Json null_schema() { return Json{{"type", "null"}}; }

// Turns {"const": "x"} into {"enum": ["x"]}, which accepts the same single value, and copies the
// other keys unchanged. The definition must already have properties.kind, since operator[] would
// otherwise create it.
void rewrite_const_kind_as_enum(Json& definition) {
  Json& kind = definition["properties"]["kind"];
  if (!kind.contains("const")) return;
  Json value = kind["const"];
  Json rewritten = Json::object();
  for (auto& [k, v] : kind.items()) {
    if (k == "const") rewritten["enum"] = Json::array({value});
    else rewritten[k] = v;
  }
  // Replaced only after the loop, which is still reading from kind.
  kind = std::move(rewritten);
}

// The path bounds repeat those of SemanticElementPath, without its pattern; a change to that type
// has to be made here as well.
Json data_json_envelope(std::string_view kind) {
  Json path = {{"type", "string"}, {"minLength", 10}, {"maxLength", 240}};
  Json properties = Json::object();
  properties["kind"] = {{"type", "string"}, {"enum", Json::array({kind})}};
  properties["path"] = path;
  properties["consumed_paths"] = {{"type", "array"}, {"items", path}, {"maxItems", 80}};
  // These references need Position and Size under "$defs"; they also make the pruning step keep
  // both.
  properties["position"] = {{"$ref", "#/$defs/Position"}};
  properties["size"] = {{"$ref", "#/$defs/Size"}};
  properties["data_json"] = {{"type", "string"}, {"minLength", 2}, {"maxLength", 120000}};
  Json envelope = Json::object();
  envelope["type"] = "object";
  envelope["additionalProperties"] = false;
  envelope["properties"] = std::move(properties);
  envelope["required"] = Json::array({"kind", "path", "consumed_paths", "position", "size", "data_json"});
  return envelope;
}

void collect_refs(const Json& node, std::set<std::string>& names) {
  if (node.is_object()) {
    for (auto& [k, v] : node.items()) {
      // Skipping "$defs" lets a call on the whole schema find only the references made from
      // outside the definitions.
      if (k == "$defs") continue;
      if (k == "$ref" && v.is_string()) {
        const std::string ref = v.get<std::string>();
        // A match at position 0 means the text starts with the prefix: "#/$defs/Size" yields
        // "Size", and references of another form are ignored.
        if (ref.rfind(DEFS_REF_PREFIX, 0) == 0) names.insert(ref.substr(DEFS_REF_PREFIX.size()));
      }
      collect_refs(v, names);
    }
  } else if (node.is_array()) {
    for (const auto& v : node) collect_refs(v, names);
  }
}

}  // namespace

Json semantic_slide_manifest_llm_json_schema() { return records::json_schema<SemanticSlideManifest>(); }

Json text_capacity_plan_llm_json_schema() { return records::json_schema<TextCapacityPlan>(); }

Json flexible_slide_plan_llm_json_schema() {
  Json schema = records::json_schema<FlexibleSlidePlan>();
  Json& item = schema["$defs"]["FlexibleFlowItemPlan"];
  Json indices = non_null_branch(item["properties"]["indices"]);
  // Mirrors the record's own rejection of an empty index list, so the model is told of it
  // beforehand.
  indices["minItems"] = 1;
  const Json flow_id = non_null_branch(item["properties"]["flow_id"]);
  item["required"] = Json::array({"indices", "flow_id"});
  // With both keys required, {"indices": [0, 1], "flow_id": null} fits the leaf branch and the
  // reverse fits the nested one. Two nulls or two values fit neither.
  Json leaf = {{"properties", {{"indices", indices}, {"flow_id", null_schema()}}}};
  Json nested = {{"properties", {{"indices", null_schema()}, {"flow_id", flow_id}}}};
  item["anyOf"] = Json::array({std::move(leaf), std::move(nested)});
  return schema;
}

Json visual_data_replacement_plan_llm_json_schema() {
  Json schema = records::json_schema<VisualDataReplacementPlan>();
  Json& defs = schema["$defs"];
  rewrite_const_kind_as_enum(defs["VisualChartReplacement"]);
  rewrite_const_kind_as_enum(defs["VisualTextListReplacement"]);
  // Replaces the generated union, so definitions that only the old one used lose their last
  // reference; pruning must therefore come after this.
  schema["properties"]["replacements"]["items"] = {
      {"anyOf", Json::array({{{"$ref", "#/$defs/VisualChartReplacement"}},
                             {{"$ref", "#/$defs/VisualTextListReplacement"}},
                             data_json_envelope("table"),
                             data_json_envelope("infographic")})}};
  prune_unused_schema_definitions(schema);
  return schema;
}

void prune_unused_schema_definitions(Json& schema) {
  if (!schema.is_object()) return;
  auto defs_it = schema.find("$defs");
  if (defs_it == schema.end() || !defs_it->is_object()) return;
  Json& defs = *defs_it;

  std::set<std::string> used;
  collect_refs(schema, used);
  std::set<std::string> searched;
  // Repeats until no new name turns up. If the outside refers to A and A to B, used grows from {A}
  // to {A, B}, while a C that only refers to itself is never reached. Marking names as searched
  // ends the loop even when definitions refer to each other.
  while (true) {
    std::vector<std::string> pending;
    for (const auto& name : used)
      if (!searched.count(name)) pending.push_back(name);
    if (pending.empty()) break;
    for (const auto& name : pending) {
      searched.insert(name);
      // A referenced name without a definition is passed over.
      if (auto d = defs.find(name); d != defs.end()) collect_refs(*d, used);
    }
  }

  Json kept = Json::object();
  for (auto& [name, definition] : defs.items())
    if (used.count(name)) kept[name] = definition;
  defs = std::move(kept);
}

}  // namespace qv::template_creation
