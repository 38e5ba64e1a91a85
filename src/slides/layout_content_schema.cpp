/*
 * Turns a template's layouts into JSON Schemas of their editable content. get_template_schema
 * walks the layouts, and for each one the component schemas are built, stripped of annotations and
 * placed under keys made from the component ids. A null schema means nothing to edit: such a
 * component is left out, and a layout with no other components gets null itself. Errors are thrown
 * as ContentSchemaError and not caught on the way, so one malformed component ends the whole run.
 * The record overloads convert to stored JSON and take the same path.
 */
#include "slides/layout_content_schema.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "slides/content_names.hpp"
#include "slides/content_schema_nodes.hpp"
#include "slides/slide_layout.hpp"
#include "slides/stored_form.hpp"

namespace qv::slides {

namespace {

bool is_metadata_key(std::string_view key) {
  return std::find(COMPONENT_SCHEMA_METADATA_KEYS.begin(), COMPONENT_SCHEMA_METADATA_KEYS.end(), key) !=
         COMPONENT_SCHEMA_METADATA_KEYS.end();
}

// Annotations out at every depth; the names in a `properties` map are content fields and stay
// whatever they are called ("title", "description").
Json strip_metadata(const Json& schema) {
  if (schema.is_array()) {
    Json out = Json::array();
    for (const auto& v : schema) out.push_back(strip_metadata(v));
    return out;
  }
  // Only keys are dropped. Strings inside arrays come back unchanged, so a `required` list that
  // names "title" keeps it.
  if (!schema.is_object()) return schema;
  Json out = Json::object();
  for (const auto& [key, value] : schema.items()) {
    if (is_metadata_key(key)) continue;
    if (key == "properties" && value.is_object()) {
      Json props = Json::object();
      for (const auto& [name, sub] : value.items()) props[name] = strip_metadata(sub);
      out[key] = std::move(props);
    } else {
      out[key] = strip_metadata(value);
    }
  }
  return out;
}

// Declared ahead because merge_defs and collect_defs call each other: a definition may hold
// definitions of its own.
void collect_defs(Json& node, Json& defs);

void add_def(const std::string& name, Json def, Json& defs) {
  if (auto it = defs.find(name); it != defs.end()) {
    // nlohmann::json sorts object keys, so definitions that differ only in key order count as
    // equal and the first one stays.
    if (nlohmann::json(*it) != nlohmann::json(def)) throw ContentSchemaError("conflicting JSON Schema definition: " + name);
  } else {
    defs[name] = std::move(def);
  }
}

// Entries land in the order they are met: a definition before the ones nested in it.
void merge_defs(Json taken, Json& defs) {
  if (!taken.is_object()) return;
  for (auto& [name, def] : taken.items()) {
    // Collected apart so that the outer definition can be added first, already without its inner
    // `$defs`. If A holds B, the result lists A, then B.
    Json nested = Json::object();
    collect_defs(def, nested);
    add_def(name, std::move(def), defs);
    for (auto& [n, d] : nested.items()) add_def(n, std::move(d), defs);
  }
}

void collect_defs(Json& node, Json& defs) {
  if (node.is_array()) {
    for (auto& v : node) collect_defs(v, defs);
    return;
  }
  if (!node.is_object()) return;
  if (auto it = node.find("$defs"); it != node.end()) {
    // Taken out and erased before the loop below, since erasing during the walk would invalidate
    // its iterators and the definitions would be visited again.
    Json taken = std::move(*it);
    node.erase("$defs");
    merge_defs(std::move(taken), defs);
  }
  for (auto& [key, value] : node.items()) {
    // Only the values of a `properties` map are walked, so a content field that happens to be
    // called "$defs" is not mistaken for definitions.
    if (key == "properties" && value.is_object()) {
      for (auto& [name, sub] : value.items()) collect_defs(sub, defs);
    } else {
      collect_defs(value, defs);
    }
  }
}

const Json* member(const Json& obj, const char* key) {
  // The pointer leads into obj, so it holds only while obj lives and is not changed.
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

Json layout_content_schema(const Json& layout, size_t position) {
  std::vector<const Json*> components;
  std::vector<Json> schemas;
  if (const Json* list = member(layout, "components"); list && list->is_array()) {
    for (const auto& component : *list) {
      if (!component.is_object()) continue;
      Json schema = get_component_schema(component);
      if (schema.is_null()) continue;
      // The two lists grow together; schemas[i] must stay the schema of components[i], because the
      // keys are matched to schemas by index further down.
      components.push_back(&component);
      schemas.push_back(std::move(schema));
    }
  }
  if (components.empty()) return nullptr;
  std::vector<std::string> ids;
  for (const Json* c : components) {
    const Json* id = member(*c, "id");
    // Checked after the filter above, so a component without editable content may lack an id.
    if (!id || !id->is_string()) throw ContentSchemaError("component must include a string id");
    ids.push_back(id->get<std::string>());
  }
  // The loop below indexes schemas by key position and so relies on one key per id, in the same
  // order.
  const auto keys = numbered_content_keys(ids);
  Json properties = Json::object();
  Json required = Json::array();
  for (size_t i = 0; i < keys.size(); ++i) {
    properties[keys[i]] = strip_metadata(schemas[i]);
    required.push_back(keys[i]);
  }
  Json out = Json::object();
  out["$schema"] = JSON_SCHEMA_DRAFT_2020_12;
  out["type"] = "object";
  const Json* id = member(layout, "id");
  // A third layout without a usable string id is titled "slide_3". A numeric id such as 7 is not
  // used here, though the catalogue accepts it as an id.
  out["title"] = id && id->is_string() && !id->get_ref<const std::string&>().empty()
                     ? id->get<std::string>()
                     : "slide_" + std::to_string(position);
  // A schema annotation must be a string; a layout without a description states none.
  if (const Json* d = member(layout, "description"); d && d->is_string()) out["description"] = *d;
  out["additionalProperties"] = false;
  out["properties"] = std::move(properties);
  out["required"] = std::move(required);
  return out;
}

}  // namespace

Json hoist_schema_defs(Json schema) {
  Json defs = Json::object();
  collect_defs(schema, defs);
  // The walk has also removed the root's own `$defs`, so the merged map is put back here; with no
  // definitions the key is not added.
  if (!defs.empty() && schema.is_object()) schema["$defs"] = std::move(defs);
  return schema;
}

Json get_component_schema(const Json& component) {
  if (!component.is_object()) throw ContentSchemaError("component must be a Component or JSON object");
  const Json* elements = member(component, "elements");
  if (!elements || !elements->is_array()) throw ContentSchemaError("component must contain an elements array");
  const ContentNodes nodes = element_list_nodes(*elements);
  if (nodes.empty()) return nullptr;
  Json body = object_schema_of_nodes(nodes);
  Json out = Json::object();
  out["$schema"] = JSON_SCHEMA_DRAFT_2020_12;
  out["type"] = "object";
  const Json* id = member(component, "id");
  // Unlike the layout schema, a component on its own may lack a string id and then gets this fixed
  // title.
  out["title"] = id && id->is_string() ? id->get<std::string>() : "component_content";
  if (const Json* d = member(component, "description"); d && d->is_string()) out["description"] = *d;
  out["additionalProperties"] = false;
  out["properties"] = std::move(body["properties"]);
  out["required"] = std::move(body["required"]);
  return hoist_schema_defs(std::move(out));
}

Json get_component_schema(const Component& component) { return get_component_schema(to_stored_json(component)); }

std::optional<std::string> get_repeated_top_level_group_schema_name(const Json& elements) {
  if (auto repeat = top_level_group_repeat(elements)) return repeat->name;
  return std::nullopt;
}

Json get_template_schema(const Json& template_layouts, std::string_view source_file) {
  if (!template_layouts.is_object()) throw ContentSchemaError("template JSON must be a JSON object");
  const Json* layouts = member(template_layouts, "layouts");
  if (!layouts || !layouts->is_array()) throw ContentSchemaError("template JSON must contain a layouts array");
  Json entries = Json::array();
  for (size_t i = 0; i < layouts->size(); ++i) {
    const Json& layout = (*layouts)[i];
    if (!layout.is_object()) continue;
    const Json* id = member(layout, "id");
    Json entry = Json::object();
    // Counts skipped layouts too: object, string, object gives slides 1 and 3 with a layout_count
    // of 2.
    entry["slide"] = i + 1;
    // Copied with whatever JSON type it has; the catalogue is what turns it into text.
    entry["layout_id"] = id ? *id : Json(nullptr);
    entry["schema"] = layout_content_schema(layout, i + 1);
    entries.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["source_file"] = std::string(source_file);
  // Must come before the next line, which moves the entries away.
  out["layout_count"] = entries.size();
  out["layouts"] = std::move(entries);
  return out;
}

Json get_template_schema(const SlideLayouts& template_layouts, std::string_view source_file) {
  return get_template_schema(to_stored_json(template_layouts), source_file);
}

}  // namespace qv::slides
