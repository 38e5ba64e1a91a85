/*
 * Rewrites a JSON Schema into the subset Gemini accepts by walking it recursively from the root.
 * At each node convert first has dereferenced merge in any $ref, then settles on one type and a
 * nullable flag, folds anyOf and oneOf, copies the permitted keywords, and descends into
 * properties and items. The root is handed down unchanged so that references resolve from any
 * depth, and the depth counter is what ends a schema that refers to itself.
 */
#include "llm/gemini/gemini_schema.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::llm::gemini {

namespace {

// Recursive schemas (a tree of sections) cannot be inlined whole; this deep is plenty for the
// structures the system asks for.
constexpr int MAX_REF_DEPTH = 8;

// Copying goes by this list, so a keyword missing from it, such as additionalProperties, is
// dropped unless convert writes it itself, as it does type, properties, required, items and anyOf.
// "enum" and "nullable" get special handling there.
constexpr std::array<std::string_view, 17> kKeptKeywords{
    "format",   "title",    "description", "minItems",  "maxItems",  "minimum",         "maximum",
    "minLength", "maxLength", "pattern",    "minProperties", "maxProperties", "propertyOrdering", "example",
    "default",  "nullable", "enum",
};

// For "#/$defs/Section" the container is "$defs" and the key "Section". Whatever follows the
// prefix is looked up as one key, so a longer path is not walked. The pointer returned points into
// `root`.
const Json* resolve_ref(const Json& root, const std::string& ref) {
  for (const char* prefix : {"#/$defs/", "#/definitions/"}) {
    const std::string_view p(prefix);
    if (!ref.starts_with(p)) continue;
    const std::string container(p.substr(2, p.size() - 3));
    auto defs = root.find(container);
    if (defs == root.end() || !defs->is_object()) return nullptr;
    auto it = defs->find(ref.substr(p.size()));
    return it == defs->end() ? nullptr : &*it;
  }
  if (ref == "#") return &root;
  return nullptr;
}

bool is_null_schema(const Json& s) { return s.is_object() && s.value("type", Json()) == "null"; }

std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

Json convert(const Json& node, const Json& root, int depth);

// A node's own keywords with its $ref (if any) merged in: the referenced schema's keywords
// first, then the node's siblings, which refine it (a description beside a $ref).
Json dereferenced(const Json& node, const Json& root, int depth, bool& unresolved) {
  Json merged = Json::object();
  if (auto ref = node.find("$ref"); ref != node.end() && ref->is_string()) {
    // Depth counts every nesting level, not just references. A node whose "children" array has
    // items referring back to it is expanded at depths 0, 2, 4 and 6, and at 8 becomes a bare
    // OBJECT.
    const Json* target = depth < MAX_REF_DEPTH ? resolve_ref(root, ref->get<std::string>()) : nullptr;
    if (!target || !target->is_object()) {
      unresolved = true;
      return merged;
    }
    bool inner_unresolved = false;
    // The target may itself be a $ref, so it is merged first; raising the depth ends a chain of
    // references that loops.
    merged = dereferenced(*target, root, depth + 1, inner_unresolved);
    if (inner_unresolved) {
      unresolved = true;
      return Json::object();
    }
  }
  for (const auto& [key, value] : node.items())
    if (key != "$ref") merged[key] = value;
  return merged;
}

Json convert(const Json& input, const Json& root, int depth) {
  // JSON Schema also allows true or false as a schema; with no keywords to convert, such a node
  // becomes a string.
  if (!input.is_object()) return Json{{"type", "STRING"}};
  bool unresolved = false;
  Json node = dereferenced(input, root, depth, unresolved);
  if (unresolved) return Json{{"type", "OBJECT"}};

  Json out = Json::object();
  bool nullable = node.value("nullable", false);

  // One type per node: ["string", "null"] is a nullable string.
  std::string type;
  if (auto t = node.find("type"); t != node.end()) {
    if (t->is_string()) {
      type = t->get<std::string>();
    } else if (t->is_array()) {
      for (const auto& entry : *t) {
        if (!entry.is_string()) continue;
        if (entry == "null") nullable = true;
        else if (type.empty()) type = entry.get<std::string>();
      }
    }
  }

  // anyOf/oneOf: a null branch becomes nullable; a single remaining branch is inlined.
  for (const char* key : {"anyOf", "oneOf"}) {
    auto any = node.find(key);
    if (any == node.end() || !any->is_array()) continue;
    Json branches = Json::array();
    for (const auto& branch : *any) {
      if (is_null_schema(branch)) nullable = true;
      else branches.push_back(branch);
    }
    // An anyOf of a $ref and null ends here: the referenced schema is converted, takes the outer
    // title and description over its own, and is marked nullable. The node's other keywords are
    // not carried over.
    if (branches.size() == 1) {
      Json inner = convert(branches[0], root, depth + 1);
      for (const auto& [k, v] : node.items())
        if (k == "description" || k == "title") inner[k] = v;
      if (nullable) inner["nullable"] = true;
      return inner;
    }
    Json converted = Json::array();
    for (const auto& branch : branches) converted.push_back(convert(branch, root, depth + 1));
    // A oneOf is written as anyOf too. When all branches were null, nothing is written and only
    // the nullable flag remains.
    if (!converted.empty()) out["anyOf"] = std::move(converted);
  }

  // Must come before the keyword loop, which picks up the enum stored in `node` here and keeps it
  // only when the type is "string".
  if (auto c = node.find("const"); c != node.end() && c->is_string()) {
    node["enum"] = Json::array({*c});
    if (type.empty()) type = "string";
  }
  if (type.empty() && node.contains("properties")) type = "object";
  if (type.empty() && node.contains("items")) type = "array";
  if (!type.empty() && type != "null") out["type"] = upper(type);
  if (type == "null") nullable = true;

  for (const auto keyword : kKeptKeywords) {
    auto it = node.find(std::string(keyword));
    if (it == node.end()) continue;
    if (keyword == "enum") {
      // Gemini enums are string enums.
      if (!it->is_array() || type != "string") continue;
      Json values = Json::array();
      for (const auto& v : *it)
        if (v.is_string()) values.push_back(v);
      // Left out when no string remains, so no empty enum is sent; ["a", null] becomes ["a"].
      if (!values.empty()) out["enum"] = std::move(values);
      continue;
    }
    // Written once at the end instead, since a type list or a null branch can set it as well.
    if (keyword == "nullable") continue;
    out[std::string(keyword)] = *it;
  }
  if (auto props = node.find("properties"); props != node.end() && props->is_object()) {
    Json converted = Json::object();
    Json order = Json::array();
    for (const auto& [name, schema] : props->items()) {
      converted[name] = convert(schema, root, depth + 1);
      order.push_back(name);
    }
    out["properties"] = std::move(converted);
    // Gemini orders the answer's keys alphabetically unless told otherwise.
    if (!out.contains("propertyOrdering") && !order.empty()) out["propertyOrdering"] = std::move(order);
    if (auto required = node.find("required"); required != node.end() && required->is_array()) out["required"] = *required;
  }
  // Only a single schema is converted; a list of schemas under "items" is dropped.
  if (auto items = node.find("items"); items != node.end() && items->is_object()) out["items"] = convert(*items, root, depth + 1);
  if (nullable) out["nullable"] = true;
  return out;
}

}  // namespace

// The schema serves as its own root, so its definitions must lie inside it.
Json to_gemini_schema(const Json& schema) { return convert(schema, schema, 0); }

}  // namespace qv::llm::gemini
