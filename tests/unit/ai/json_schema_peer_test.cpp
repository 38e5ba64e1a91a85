// The validator against Python's jsonschema, case by case: the same verdict, and for the
// keywords whose wording both share, the same error lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/json_schema_utils.hpp"
#include "unit/credentials/python_peer.hpp"

namespace qv::ai {
namespace {

using core::test::run_python;

// Prints, per case, the sorted error lines (or "SchemaError") the way the server writes them.
const char* const PEER_SCRIPT = R"PY(
import json, re, sys, jsonschema
def path_text(path):
    out = "$"
    for step in path:
        out += "[%d]" % step if isinstance(step, int) else "." + str(step)
    return out
results = []
for case in json.load(sys.stdin):
    schema = case["schema"]
    cls = jsonschema.validators.validator_for(schema, default=jsonschema.Draft202012Validator)
    try:
        cls.check_schema(schema)
    except jsonschema.SchemaError:
        results.append("SchemaError")
        continue
    try:
        errors = sorted((path_text(e.absolute_path), e.message) for e in cls(schema).iter_errors(case["instance"]))
    except re.error:  # this peer compiles patterns only when it meets them
        results.append("SchemaError")
        continue
    results.append(["%s: %s" % pair for pair in errors])
print(json.dumps(results))
)PY";

// One schema and one instance, both kept as JSON text and parsed only when the test runs. That way
// the validator here and the Python peer start from the same input, and number spellings such as 1
// and 1.0 stay apart.
struct PeerCase {
  const char* schema;
  const char* instance;
  bool same_text = true;  // false: only the verdict is compared (the wording differs on purpose)
};

// No row states an expected result: the Python peer supplies it at run time, so a new row needs
// only a schema and an instance. Many rows sit on an edge. With "minLength" 2, "é" is too short,
// as characters count and not bytes. In "uniqueItems", 1 and 1.0 are duplicates but 1 and true are
// not. An "items" array breaks the default draft's meta-schema yet is valid in draft-07. Where
// "$ref" has "minLength" beside it, the default draft applies both and draft-07 only the
// reference.
const PeerCase CASES[] = {
    {R"({"type": "object", "properties": {"a": {"type": "array", "minItems": 2, "items": {"enum": [1, 2]}}},
        "required": ["b"], "additionalProperties": false})",
     R"({"a": [3], "c": 1, "d": 2})"},
    {R"({"type": ["string", "null"]})", "3"},
    {R"({"type": "integer"})", "1.0"},
    {R"({"type": "integer"})", "1.5"},
    {R"({"type": "number"})", "true"},
    {R"({"enum": [1, "a", null]})", "true"},
    {R"({"enum": [1.0, {"a": [1, 2]}]})", R"({"a": [1.0, 2]})"},
    {R"({"const": {"a": 1, "b": 2}})", R"({"b": 2, "a": 1})"},
    {R"({"const": "a"})", R"("b")"},
    {R"({"minLength": 2, "maxLength": 3})", R"("é")"},
    {R"({"maxLength": 2})", R"("ééé")"},
    {R"({"pattern": "^[a-z]+\\d$"})", R"("abc1")"},
    {R"({"pattern": "b"})", R"("abc")"},
    {R"({"pattern": "^\\w+$"})", R"("héllo")"},
    {R"({"minimum": 2, "maximum": 5})", "1"},
    {R"({"minimum": 2, "maximum": 5})", "5.5"},
    {R"({"exclusiveMinimum": 2, "exclusiveMaximum": 5})", "2"},
    {R"({"exclusiveMinimum": 2, "exclusiveMaximum": 5})", "5"},
    {R"({"multipleOf": 0.5})", "2.5"},
    {R"({"multipleOf": 3})", "10"},
    {R"({"minItems": 1})", "[]"},
    {R"({"maxItems": 1, "uniqueItems": true})", "[1, 1.0]"},
    {R"({"uniqueItems": true})", R"([{"a": 1, "b": 2}, {"b": 2, "a": 1}])"},
    {R"({"uniqueItems": true})", "[1, true]"},
    {R"({"prefixItems": [{"type": "string"}, {"type": "integer"}], "items": {"type": "boolean"}})", R"(["a", "b", true, 3])"},
    {R"({"prefixItems": [{"type": "string"}], "items": false})", R"(["a", 2])", false},
    {R"({"contains": {"type": "string"}})", "[1, 2]"},
    {R"({"contains": {"type": "string"}, "minContains": 2, "maxContains": 3})", R"(["a", 1])"},
    {R"({"contains": {"type": "string"}, "maxContains": 1})", R"(["a", "b"])"},
    {R"({"minProperties": 1})", "{}"},
    {R"({"maxProperties": 1})", R"({"a": 1, "b": 2})"},
    {R"({"patternProperties": {"^x_": {"type": "integer"}}, "additionalProperties": {"type": "string"}})",
     R"({"x_a": "no", "y": 3, "z": "ok"})"},
    {R"({"propertyNames": {"maxLength": 2}})", R"({"abc": 1, "ab": 2})"},
    {R"({"dependentRequired": {"a": ["b", "c"]}})", R"({"a": 1, "c": 2})"},
    {R"({"dependentSchemas": {"a": {"required": ["z"]}}})", R"({"a": 1})"},
    {R"({"anyOf": [{"type": "string"}, {"type": "null"}]})", "1"},
    {R"({"anyOf": [{"type": "string"}, {"type": "integer"}]})", "1"},
    {R"({"oneOf": [{"type": "integer"}, {"minimum": 0}]})", "1", false},
    {R"({"oneOf": [{"type": "integer"}, {"minimum": 0}]})", "-1"},
    {R"({"oneOf": [{"type": "string"}]})", "1"},
    {R"({"allOf": [{"type": "integer"}, {"minimum": 3}]})", "2.5"},
    {R"({"not": {"type": "integer"}})", "1"},
    {R"({"if": {"type": "integer"}, "then": {"minimum": 10}, "else": {"type": "string"}})", "5"},
    {R"({"if": {"type": "integer"}, "then": {"minimum": 10}, "else": {"type": "string"}})", "true"},
    {"false", "1"},
    {"true", "1"},
    {R"({"$defs": {"name": {"type": "string", "minLength": 1}},
        "type": "object", "properties": {"items": {"type": "array", "items": {"$ref": "#/$defs/name"}}}})",
     R"({"items": ["a", "", 3]})"},
    {R"({"$defs": {"node": {"type": "object", "properties": {"kids": {"type": "array", "items": {"$ref": "#/$defs/node"}},
                                                           "v": {"type": "integer"}}}},
        "$ref": "#/$defs/node"})",
     R"({"v": 1, "kids": [{"v": 2, "kids": [{"v": "x"}]}]})"},
    {R"({"$defs": {"a~b/c": {"type": "string"}}, "$ref": "#/$defs/a~0b~1c"})", "1"},
    {R"({"$defs": {"s": {"$anchor": "text", "type": "string"}}, "properties": {"a": {"$ref": "#text"}}})", R"({"a": 1})"},
    {R"({"$ref": "#/$defs/s", "minLength": 5, "$defs": {"s": {"type": "string"}}})", R"("abc")"},
    {R"({"properties": {"a": {"type": "integer"}}})", R"([1, {"a": "x"}])"},
    // Properties and items left unevaluated by the other keywords.
    {R"({"properties": {"a": {}}, "patternProperties": {"^p": {}}, "unevaluatedProperties": false})",
     R"({"a": 1, "p1": 2, "b": 3, "c": 4})"},
    {R"({"allOf": [{"properties": {"a": {}}}], "unevaluatedProperties": false})", R"({"a": 1, "b": 2})"},
    {R"({"anyOf": [{"properties": {"a": {"type": "string"}}}, {"properties": {"b": {}}}], "unevaluatedProperties": false})",
     R"({"a": 1, "b": 2})"},
    {R"({"$ref": "#/$defs/base", "unevaluatedProperties": false, "$defs": {"base": {"properties": {"a": {}}}}})",
     R"({"a": 1, "c": 3})"},
    {R"({"if": {"properties": {"k": {"const": 1}}}, "then": {"properties": {"x": {}}}, "unevaluatedProperties": false})",
     R"({"k": 1, "x": 2})"},
    {R"({"if": {"properties": {"k": {"const": 1}}}, "then": {"properties": {"x": {}}}, "unevaluatedProperties": false})",
     R"({"k": 2, "x": 2})"},
    {R"({"unevaluatedProperties": {"type": "integer"}, "properties": {"a": {}}})", R"({"a": "x", "b": "y"})", false},
    {R"({"prefixItems": [{}], "unevaluatedItems": false})", "[1, 2]"},
    {R"({"prefixItems": [{}], "contains": {"type": "string"}, "unevaluatedItems": false})", R"([1, "a", 2])"},
    {R"({"unevaluatedItems": {"type": "string"}})", R"([1, "a"])", false},
    {R"({"allOf": [{"prefixItems": [{}, {}]}], "unevaluatedItems": false})", "[1, 2]"},
    // Older drafts named by "$schema".
    {R"({"$schema": "http://json-schema.org/draft-07/schema#", "$ref": "#/definitions/s", "minLength": 5,
        "definitions": {"s": {"type": "string"}}})",
     R"("abc")"},
    {R"({"$schema": "http://json-schema.org/draft-07/schema#", "items": [{"type": "string"}], "additionalItems": {"type": "integer"}})",
     R"(["a", 1, "b"])"},
    {R"({"$schema": "http://json-schema.org/draft-07/schema#", "dependencies": {"a": ["b"], "c": {"required": ["d"]}}})",
     R"({"a": 1, "c": 2})"},
    {R"({"$schema": "http://json-schema.org/draft-04/schema#", "maximum": 5, "exclusiveMaximum": true})", "5"},
    {R"({"$schema": "http://json-schema.org/draft-04/schema#", "type": "integer"})", "1.0"},
    {R"({"$schema": "http://json-schema.org/draft-06/schema#", "contains": {"const": 1}})", "[2]", false},
    {R"({"$schema": "https://json-schema.org/draft/2019-09/schema", "items": [{"type": "string"}], "additionalItems": false})",
     R"(["a", 1])", false},
    {R"({"$schema": "https://example.com/unknown", "prefixItems": [{"type": "string"}]})", "[1]"},
    // Schemas that break their meta-schema.
    {R"({"type": "text"})", "1"},
    {R"({"type": ["string", "string"]})", "1"},
    {R"({"minLength": -1})", R"("")"},
    {R"({"maxItems": 1.5})", "[]"},
    {R"({"required": "a"})", "{}"},
    {R"({"required": ["a", "a"]})", "{}"},
    {R"({"pattern": "("})", R"("")"},
    {R"({"patternProperties": {"(": {}}})", R"({"a": 1})"},
    {R"({"properties": {"a": 3}})", "{}"},
    {R"({"anyOf": []})", "1"},
    {R"({"multipleOf": 0})", "1"},
    {R"({"items": [{"type": "string"}]})", "[]"},
    {R"({"exclusiveMinimum": true})", "1"},
    {R"({"$schema": "http://json-schema.org/draft-04/schema#", "exclusiveMinimum": 1})", "1"},
    {R"({"$schema": "http://json-schema.org/draft-04/schema#", "properties": {"a": true}})", "{}"},
    {R"({"$defs": {"a": {"type": 1}}})", "1"},
    {R"({"additionalProperties": {"minProperties": "1"}})", "{}"},
};

// The peer runs once for the whole table, since starting Python for each row would be slow. Its
// answers come back as one list, which the loop then matches by position with the verdicts
// computed here. Each answer is either a list of error lines, empty when the instance is valid, or
// the word "SchemaError" when the schema itself is broken.
TEST(JsonSchemaPeer, SameVerdictsAndTextsAsJsonschema) {
  Json input = Json::array();
  // The key names are the ones the script reads from its standard input, so they have to change in
  // both places together.
  for (const auto& c : CASES) input.push_back({{"schema", Json::parse(c.schema)}, {"instance", Json::parse(c.instance)}});
  const Json expected = run_python(PEER_SCRIPT, input);
  // Checked before any indexing, since the rows below rely on a list.
  ASSERT_TRUE(expected.is_array());
  // The script adds exactly one result on each path through its loop, also for broken schemas, so
  // equal sizes mean that answer i belongs to row i. With a different count, every later
  // comparison could pair the wrong rows.
  ASSERT_EQ(expected.size(), std::size(CASES));
  for (size_t i = 0; i < std::size(CASES); ++i) {
    const auto& c = CASES[i];
    // Holds the same two shapes as the peer's answer, a list of lines or a string, so that both
    // can be compared directly as JSON.
    Json ours;
    try {
      // The lines have to come out in the peer's order, which sorts by path first and message
      // second, not by the finished line. The two differ: "$" sorts before "$.a" as a path, but
      // the finished line "$: ..." would sort after "$.a: ..." because a dot comes before a colon.
      // The first row depends on this, having errors both at the root and below "a".
      ours = get_schema_validation_errors(Json::parse(c.schema), Json::parse(c.instance));
    } catch (const SchemaError&) {
      // The same word the script writes, so a schema refused on both sides compares equal. Other
      // exceptions are not caught and fail the test.
      ours = "SchemaError";
    }
    // Names the schema and instance in failure messages, as every row runs through the same few
    // checks.
    SCOPED_TRACE(std::string(c.schema) + " with " + c.instance);
    // A row marked as differing in wording is still compared exactly when the peer refused the
    // schema, because "SchemaError" has no wording to differ in.
    if (c.same_text || !expected[i].is_array()) {
      // Equality of the whole value covers the number of lines, their order and their text. EXPECT
      // lets the loop go on, so one run shows all the rows that differ here.
      EXPECT_EQ(ours, expected[i]);
    } else {
      // Must come before the check below: empty() on a JSON string is false, so a "SchemaError"
      // from this side would pass there as an ordinary list of errors.
      ASSERT_TRUE(ours.is_array()) << ours;
      // Only valid or invalid is compared. For the row with "items" false and the instance ["a",
      // 2], both sides must report at least one error for the extra 2, in whatever words. Both
      // lists are printed on failure, because the verdict alone would not show which error was
      // missed.
      EXPECT_EQ(ours.empty(), expected[i].empty()) << ours << " vs " << expected[i];
    }
  }
}

}  // namespace
}  // namespace qv::ai
