/*
 * Edits JSON Schema documents on copies and turns validation errors into sorted text lines. The
 * public editing functions copy their input, and the recursive ones then rewrite that copy in
 * place. Validation prepares the schema, reads its draft, checks the schema itself and then
 * applies it, so a broken schema throws instead of yielding lines.
 */
#include "ai/json_schema_utils.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qv::ai {
namespace {

void remove_fields_in_place(Json& node, const std::vector<std::string>& fields) {
  if (node.is_array()) {
    for (auto& item : node) remove_fields_in_place(item, fields);
    return;
  }
  if (!node.is_object()) return;
  if (auto props = node.find("properties"); props != node.end() && props->is_object()) {
    for (const auto& name : fields) props->erase(name);
  }
  // The list is rebuilt without the named fields; entries that are not strings are kept, and an
  // emptied list stays as [].
  if (auto required = node.find("required"); required != node.end() && required->is_array()) {
    Json kept = Json::array();
    for (auto& name : *required)
      if (!name.is_string() || std::find(fields.begin(), fields.end(), name.get<std::string>()) == fields.end())
        kept.push_back(std::move(name));
    *required = std::move(kept);
  }
  for (auto& [key, value] : node.items()) remove_fields_in_place(value, fields);
}

// A property that happens to be called "type" holds a schema, not a string or list, and so gives
// false here.
bool declares_array_type(const Json& type) {
  if (type.is_string()) return type.get_ref<const std::string&>() == "array";
  if (type.is_array())
    return std::any_of(type.begin(), type.end(), [](const Json& t) { return t.is_string() && t.get<std::string>() == "array"; });
  return false;
}

void add_items_in_place(Json& node) {
  if (node.is_array()) {
    for (auto& item : node) add_items_in_place(item);
    return;
  }
  if (!node.is_object()) return;
  // The nested braces make nlohmann build an object with one member. {"type": ["array", "null"]}
  // gains string items, while a node with "items" of its own is left as it is.
  if (auto type = node.find("type"); type != node.end() && declares_array_type(*type) && !node.contains("items"))
    node["items"] = Json{{"type", "string"}};
  for (auto& [key, value] : node.items()) add_items_in_place(value);
}

}  // namespace

Json remove_fields_from_schema(const Json& schema, const std::vector<std::string>& fields_to_remove) {
  Json copy = schema;
  remove_fields_in_place(copy, fields_to_remove);
  return copy;
}

Json add_field_in_schema(const Json& schema, const Json& field, bool required) {
  if (!field.is_object() || field.size() != 1)
    throw std::invalid_argument("field must be a map with exactly one entry");
  const std::string name = field.begin().key();
  const Json& property = field.begin().value();
  if (!property.is_object()) throw std::domain_error("the property schema of '" + name + "' must be an object");

  Json copy = schema;
  if (!copy.is_object()) copy = Json::object();
  // A missing or wrongly typed "properties" is replaced by an empty object before the assignment.
  if (!copy.contains("properties") || !copy["properties"].is_object()) copy["properties"] = Json::object();
  copy["properties"][name] = property;

  Json listed = copy.contains("required") && copy["required"].is_array() ? copy["required"] : Json::array();
  if (required) {
    // The name is looked up first, so setting an already required field again does not list it
    // twice.
    if (std::find(listed.begin(), listed.end(), Json(name)) == listed.end()) listed.push_back(name);
  } else {
    Json kept = Json::array();
    for (auto& entry : listed)
      if (entry != Json(name)) kept.push_back(std::move(entry));
    listed = std::move(kept);
  }
  // Draft 4 refuses an empty "required", so the key is dropped instead of being written as [].
  if (listed.empty())
    copy.erase("required");
  else
    copy["required"] = std::move(listed);
  return copy;
}

Json ensure_array_schemas_have_items(const Json& schema) {
  Json copy = schema;
  add_items_in_place(copy);
  return copy;
}

Json prepare_schema_for_validation(const Json& schema) { return ensure_array_schemas_have_items(schema); }

std::string format_json_path(const Json& path) {
  std::string out = "$";
  for (const auto& step : path) {
    if (step.is_number_integer() || step.is_number_unsigned()) {
      out += "[" + step.dump() + "]";
    } else if (step.is_string()) {
      out += "." + step.get<std::string>();
    } else {
      out += "." + step.dump();
    }
  }
  return out;
}

std::vector<std::string> get_schema_validation_errors(const Json& schema, const Json& instance) {
  const Json prepared = prepare_schema_for_validation(schema);
  const SchemaDraft draft = schema_draft_of(prepared);
  // Must come before the errors are collected: the validator relies on facts proved here, such as
  // a positive "multipleOf".
  check_schema(prepared, draft);
  std::vector<std::pair<std::string, std::string>> errors;
  for (auto& e : collect_validation_errors(prepared, instance, draft))
    errors.emplace_back(format_json_path(e.path), std::move(e.message));
  // Paths are compared as text, so "$.a[10]" comes before "$.a[2]".
  std::sort(errors.begin(), errors.end());
  std::vector<std::string> lines;
  lines.reserve(errors.size());
  for (const auto& [path, message] : errors) lines.push_back(path + ": " + message);
  return lines;
}

}  // namespace qv::ai
