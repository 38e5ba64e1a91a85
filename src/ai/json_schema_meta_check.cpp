// The meta-schema rules of each draft, checked over the schema's own structure: every keyword
// the validator applies must hold a value of the kind its draft's meta-schema allows, so that a
// broken schema is reported as such instead of quietly validating nothing.
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "ai/json_schema_utils.hpp"
#include "ai/json_schema_validator.hpp"
#include "ai/python_value_repr.hpp"
#include "util/regex.hpp"

namespace qv::ai {
namespace {

// Depths 0 to 512 are accepted; one level more ends in a SchemaError rather than in an exhausted
// stack.
constexpr int MAX_SCHEMA_DEPTH = 512;

// Walks the schema depth first: schema() hands each member to keyword(), which checks the value
// and comes back to schema() for subschemas, directly or through the map and list helpers. One
// path array is shared by the whole walk, so a step pushed must be removed again. The first fault
// throws and ends the walk.
class MetaSchemaCheck {
 public:
  explicit MetaSchemaCheck(SchemaDraft draft) : draft_(draft) {}

  void schema(const Json& node, Json& path, int depth) {
    if (depth > MAX_SCHEMA_DEPTH) fail(path, "the schema is nested too deeply");
    // Draft 4 has no boolean schemas: `true` passes from draft 6 on, while in draft 4 it falls
    // through to the type error below.
    if (node.is_boolean() && draft_ != SchemaDraft::draft4) return;
    if (!node.is_object())
      fail(path, python_value_repr(node) + (draft_ == SchemaDraft::draft4 ? " is not of type 'object'"
                                                                         : " is not of type 'object', 'boolean'"));
    for (const auto& [key, value] : node.items()) {
      path.push_back(key);
      keyword(key, value, path, depth);
      // The JSON array type has no pop_back, so the last step is erased by index.
      path.erase(path.size() - 1);
    }
  }

 private:
  [[noreturn]] static void fail(const Json& path, const std::string& message) {
    throw SchemaError("Invalid schema at " + format_json_path(path) + ": " + message);
  }

  // Keeps the same rule as the instance side: "minLength": 2.0 is refused in draft 4 and accepted
  // in later drafts, and 2.5 is refused in all of them.
  bool is_integer(const Json& v) const {
    if (v.is_number_integer() || v.is_number_unsigned()) return true;
    if (draft_ == SchemaDraft::draft4 || !v.is_number_float()) return false;
    const double d = v.get<double>();
    return std::isfinite(d) && std::floor(d) == d;
  }

  void expect_type(const Json& v, const Json& path, bool ok, const char* type_text) {
    if (!ok) fail(path, python_value_repr(v) + " is not of type " + type_text);
  }

  void non_negative_integer(const Json& v, const Json& path) {
    // The type check has to come first, because get<double>() throws nlohmann's own type error on
    // a value that is not a number.
    expect_type(v, path, is_integer(v), "'integer'");
    if (v.get<double>() < 0) fail(path, python_value_repr(v) + " is less than the minimum of 0");
  }

  void pattern(const Json& v, const Json& path) {
    expect_type(v, path, v.is_string(), "'string'");
    // Compiling the pattern is the test. An std::invalid_argument becomes a SchemaError that
    // carries the path; other exceptions pass through unchanged.
    try {
      util::cached_regex(v.get<std::string>());
    } catch (const std::invalid_argument&) {
      fail(path, python_value_repr(v) + " is not a 'regex'");
    }
  }

  // `non_empty` is set for draft 4's "required", which may not be []. Faults are reported at the
  // path of the list, not at the index of the item.
  void unique_strings(const Json& v, const Json& path, bool non_empty) {
    expect_type(v, path, v.is_array(), "'array'");
    if (non_empty && v.empty()) fail(path, "[] should be non-empty");
    std::set<std::string> seen;
    for (const auto& item : v) {
      expect_type(item, path, item.is_string(), "'string'");
      if (!seen.insert(item.get<std::string>()).second) fail(path, python_value_repr(v) + " has non-unique elements");
    }
  }

  void schema_map(const Json& v, Json& path, int depth, bool keys_are_patterns = false) {
    expect_type(v, path, v.is_object(), "'object'");
    for (const auto& [key, sub] : v.items()) {
      path.push_back(key);
      // The key itself is compiled as a regex, with the path already pointing at it, so a bad
      // pattern is reported under its own name.
      if (keys_are_patterns) pattern(Json(key), path);
      schema(sub, path, depth + 1);
      path.erase(path.size() - 1);
    }
  }

  void schema_list(const Json& v, Json& path, int depth) {
    expect_type(v, path, v.is_array(), "'array'");
    if (v.empty()) fail(path, "[] should be non-empty");
    for (size_t i = 0; i < v.size(); ++i) {
      path.push_back(i);
      schema(v[i], path, depth + 1);
      path.erase(path.size() - 1);
    }
  }

  // Accepts one known name or a non-empty list of distinct known names: "string" and ["string",
  // "null"] pass, while [] and ["string", "string"] fail.
  void type_keyword(const Json& v, const Json& path) {
    static const std::set<std::string> names{"array", "boolean", "integer", "null", "number", "object", "string"};
    auto is_name = [&](const Json& t) { return t.is_string() && names.count(t.get<std::string>()) > 0; };
    if (is_name(v)) return;
    bool ok = v.is_array() && !v.empty();
    std::set<std::string> seen;
    // `ok` stands first in the chain, so after a bad entry nothing more is read; is_name() guards
    // get<std::string>() against entries that are not strings.
    if (ok)
      for (const auto& t : v) ok = ok && is_name(t) && seen.insert(t.get<std::string>()).second;
    if (!ok) fail(path, python_value_repr(v) + " is not valid under any of the given schemas");
  }

  // A keyword without a branch here is accepted with any value, so a keyword newly applied by the
  // validator needs a branch too. The order of the branches matters where one name appears twice,
  // as "additionalProperties" does.
  void keyword(const std::string& key, const Json& v, Json& path, int depth) {
    const bool draft4 = draft_ == SchemaDraft::draft4;
    if (key == "type") {
      type_keyword(v, path);
    } else if (key == "enum") {
      expect_type(v, path, v.is_array(), "'array'");
      // Draft 7 and later allow an empty "enum". The comparison relies on the drafts being
      // declared from oldest to newest.
      if (draft_ <= SchemaDraft::draft6 && v.empty()) fail(path, "[] should be non-empty");
    } else if (key == "minLength" || key == "maxLength" || key == "minItems" || key == "maxItems" ||
               key == "minProperties" || key == "maxProperties" || key == "minContains" || key == "maxContains") {
      non_negative_integer(v, path);
    } else if (key == "multipleOf") {
      expect_type(v, path, v.is_number(), "'number'");
      // Zero and negative divisors are stopped here; the validator later divides by this value
      // without testing it.
      if (v.get<double>() <= 0) fail(path, python_value_repr(v) + " is less than or equal to the minimum of 0");
    } else if (key == "minimum" || key == "maximum") {
      expect_type(v, path, v.is_number(), "'number'");
    } else if (key == "exclusiveMinimum" || key == "exclusiveMaximum") {
      // In draft 4 these are flags that modify "minimum" and "maximum"; in later drafts they are
      // bounds of their own.
      if (draft4)
        expect_type(v, path, v.is_boolean(), "'boolean'");
      else
        expect_type(v, path, v.is_number(), "'number'");
    } else if (key == "pattern") {
      pattern(v, path);
    } else if (key == "uniqueItems") {
      expect_type(v, path, v.is_boolean(), "'boolean'");
    } else if (key == "required") {
      unique_strings(v, path, draft4);
    } else if (key == "properties" || key == "$defs" || key == "definitions" || key == "dependentSchemas") {
      schema_map(v, path, depth);
    } else if (key == "patternProperties") {
      schema_map(v, path, depth, true);
    } else if (key == "dependentRequired") {
      expect_type(v, path, v.is_object(), "'object'");
      for (const auto& [name, names] : v.items()) {
        path.push_back(name);
        unique_strings(names, path, false);
        path.erase(path.size() - 1);
      }
    } else if (key == "dependencies") {
      expect_type(v, path, v.is_object(), "'object'");
      for (const auto& [name, dependency] : v.items()) {
        path.push_back(name);
        // An array lists property names that must be present as well; anything else must be a
        // schema for the whole object.
        if (dependency.is_array())
          unique_strings(dependency, path, false);
        else
          schema(dependency, path, depth + 1);
        path.erase(path.size() - 1);
      }
    } else if (key == "items") {
      // Before 2020-12 an array gives one schema per position. In 2020-12 an array reaches
      // schema() and fails there, since "prefixItems" has taken over that role.
      if (v.is_array() && draft_ != SchemaDraft::draft2020_12)
        schema_list(v, path, depth);
      else
        schema(v, path, depth + 1);
    } else if (key == "prefixItems" && draft_ == SchemaDraft::draft2020_12) {
      schema_list(v, path, depth);
    } else if (key == "allOf" || key == "anyOf" || key == "oneOf") {
      schema_list(v, path, depth);
    } else if ((key == "additionalProperties" || key == "additionalItems") && draft4 && v.is_boolean()) {
      // Draft 4 allows true and false for these two although it has no boolean schemas; without
      // this branch the next one would refuse them.
      return;
    } else if (key == "additionalProperties" || key == "additionalItems" || key == "contains" || key == "not" ||
               key == "if" || key == "then" || key == "else" || key == "propertyNames" ||
               key == "unevaluatedItems" || key == "unevaluatedProperties") {
      schema(v, path, depth + 1);
    } else if (key == "$ref" || key == "$id" || key == "$anchor" || key == "$schema" || key == "$comment" ||
               key == "$dynamicRef" || key == "$dynamicAnchor" || key == "title" || key == "description" ||
               key == "format") {
      expect_type(v, path, v.is_string(), "'string'");
    }
  }

  SchemaDraft draft_;
};

}  // namespace

// Returns normally when the whole schema has passed. The path starts empty, so a fault of the root
// itself is reported at "$".
void check_schema(const Json& schema, SchemaDraft draft) {
  Json path = Json::array();
  MetaSchemaCheck(draft).schema(schema, path, 0);
}

}  // namespace qv::ai
