#pragma once
// Short builders of JSON Schemas for routes whose answers are written by hand rather than from a
// record, so each such route documents its answer in a few readable lines.
#include <initializer_list>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace qv::web::answer_schema {

using Json = nlohmann::ordered_json;

inline Json text() { return Json{{"type", "string"}}; }
inline Json boolean() { return Json{{"type", "boolean"}}; }
inline Json integer() { return Json{{"type", "integer"}}; }
inline Json number() { return Json{{"type", "number"}}; }
inline Json timestamp() { return Json{{"type", "string"}, {"format", "date-time"}}; }
inline Json any() { return Json::object(); }
inline Json any_object() { return Json{{"type", "object"}}; }
inline Json array_of(Json items) { return Json{{"type", "array"}, {"items", std::move(items)}}; }
inline Json one_of_texts(std::initializer_list<const char*> values) {
  Json e = Json::array();
  for (const char* v : values) e.push_back(v);
  return Json{{"type", "string"}, {"enum", std::move(e)}};
}
// The value or null.
inline Json nullable(Json schema) { return Json{{"anyOf", Json::array({std::move(schema), Json{{"type", "null"}}})}}; }

// An object with these members, all of them present in every answer unless listed in
// `optional`; other members may follow.
inline Json object(const std::string& title, std::initializer_list<std::pair<const char*, Json>> members,
                   std::initializer_list<const char*> optional = {}) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const auto& [name, schema] : members) {
    properties[name] = schema;
    bool is_optional = false;
    for (const char* o : optional) is_optional = is_optional || std::string(o) == name;
    if (!is_optional) required.push_back(name);
  }
  Json out{{"title", title}, {"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) out["required"] = std::move(required);
  return out;
}

}  // namespace qv::web::answer_schema
