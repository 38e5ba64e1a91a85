/*
 * Exercises the schema helpers by comparing whole JSON documents. The editing functions take a
 * schema and return a changed copy, and several tests compare the input afterwards to show that it
 * was not touched. Validation builds on those edits: get_schema_validation_errors works on the
 * prepared schema, in which an array without items has gained string items. Faults in an instance
 * come back as sorted "path: message" strings, while an unusable schema throws SchemaError. The
 * last test takes the same route with the slide layout schema.
 */
#include "ai/json_schema_utils.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "slides/slide_layout.hpp"

namespace qv::ai {
namespace {

TEST(RemoveFieldsFromSchema, RemovesAtEveryDepthAndLeavesInputAlone) {
  // The names to remove sit at three depths: in the root properties, under array items, and in an
  // anyOf branch inside $defs, so a walk that skips one of these keywords fails.
  const Json schema = Json::parse(R"({
    "type": "object",
    "properties": {"__image_url__": {"type": "string"}, "title": {"type": "string"},
      "items": {"type": "array", "items": {"type": "object",
        "properties": {"__image_url__": {"type": "string"}, "keep": {"type": "integer"}},
        "required": ["__image_url__", "keep"]}}},
    "required": ["__image_url__", "title"],
    "$defs": {"Pic": {"anyOf": [{"properties": {"__image_url__": {}, "__icon_url__": {}}, "required": ["__image_url__"]}]}}
  })");
  const Json before = schema;
  // A name has to leave both properties and required. If it stayed in required, the schema would
  // still demand a field it no longer describes.
  const Json out = remove_fields_from_schema(schema, {"__image_url__", "__icon_url__"});
  EXPECT_EQ(schema, before);
  // Emptied containers stay in place: the branch of Pic ends with {} and [] and does not lose the
  // two keys.
  EXPECT_EQ(out, Json::parse(R"({
    "type": "object",
    "properties": {"title": {"type": "string"},
      "items": {"type": "array", "items": {"type": "object",
        "properties": {"keep": {"type": "integer"}}, "required": ["keep"]}}},
    "required": ["title"],
    "$defs": {"Pic": {"anyOf": [{"properties": {}, "required": []}]}}
  })"));
}

TEST(AddFieldInSchema, SetsRootPropertyAndRequiredList) {
  const Json note = Json::parse(R"({"type": "string", "minLength": 100, "maxLength": 500})");
  // A field is an object with one entry, the property name mapped to its schema.
  const Json field{{"__speaker_note__", note}};

  const Json bare = Json::parse(R"({"type": "object", "title": "Slide"})");
  // The input has neither properties nor required, so both are created. In these initializer lists
  // {{"name", note}} becomes an object, while {"name"} becomes an array of one string.
  EXPECT_EQ(add_field_in_schema(bare, field, true),
            (Json{{"type", "object"}, {"title", "Slide"}, {"properties", {{"__speaker_note__", note}}},
                  {"required", {"__speaker_note__"}}}));
  EXPECT_EQ(bare, Json::parse(R"({"type": "object", "title": "Slide"})"));

  // Listed once however often it is added; replaced when set again.
  const Json twice = add_field_in_schema(add_field_in_schema(bare, field, true), {{"__speaker_note__", {{"type", "string"}}}}, true);
  EXPECT_EQ(twice["required"], Json::array({"__speaker_note__"}));
  // Setting the field again replaces its definition and merges nothing: minLength 100 and
  // maxLength 500 are gone.
  EXPECT_EQ(twice["properties"]["__speaker_note__"], Json({{"type", "string"}}));

  // Without the third argument the field is optional, so both duplicate entries leave required.
  // That empties the list, and an emptied list is erased.
  const Json only_note = Json::parse(R"({"properties": {"a": {}}, "required": ["__speaker_note__", "__speaker_note__"]})");
  const Json optional = add_field_in_schema(only_note, field);
  EXPECT_FALSE(optional.contains("required"));
  EXPECT_EQ(optional["properties"].size(), 2u);

  // A properties value that is not an object (here 3) gives way to a new object. The entry "a"
  // keeps the required list alive although nothing defines "a".
  const Json others = Json::parse(R"({"properties": 3, "required": ["a", "__speaker_note__"]})");
  EXPECT_EQ(add_field_in_schema(others, field, false),
            (Json{{"properties", {{"__speaker_note__", note}}}, {"required", {"a"}}}));
}

TEST(AddFieldInSchema, RejectsMalformedField) {
  const Json schema = Json::object();
  // Zero entries, two entries and a non-object are all refused as an invalid_argument.
  EXPECT_THROW(add_field_in_schema(schema, Json::object()), std::invalid_argument);
  EXPECT_THROW(add_field_in_schema(schema, {{"a", Json::object()}, {"b", Json::object()}}), std::invalid_argument);
  EXPECT_THROW(add_field_in_schema(schema, Json::array({"a"})), std::invalid_argument);
  // A definition that is not an object is a different kind of error. domain_error and
  // invalid_argument do not derive from each other, so neither expectation can be met by the other
  // type.
  EXPECT_THROW(add_field_in_schema(schema, {{"a", "string"}}), std::domain_error);
}

TEST(EnsureArraySchemasHaveItems, AddsStringItemsOnlyWhereMissing) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The rows fix what counts as an array node: a type list that includes "array" does, the word
  // inside an enum does not. An existing items is kept, prefixItems does not stand in for it, and
  // nested nodes under properties, anyOf and items are reached too.
  const Case cases[] = {
      {R"({"type": ["array", "null"]})", R"({"type": ["array", "null"], "items": {"type": "string"}})"},
      {R"({"type": "array", "items": {"type": "integer"}})", R"({"type": "array", "items": {"type": "integer"}})"},
      {R"({"type": "array", "prefixItems": [{"type": "integer"}]})",
       R"({"type": "array", "prefixItems": [{"type": "integer"}], "items": {"type": "string"}})"},
      {R"({"type": "object", "properties": {"a": {"anyOf": [{"type": "array"}, {"type": "null"}]}}})",
       R"({"type": "object", "properties": {"a": {"anyOf": [{"type": "array", "items": {"type": "string"}}, {"type": "null"}]}}})"},
      {R"({"type": "array", "items": {"type": "array"}})",
       R"({"type": "array", "items": {"type": "array", "items": {"type": "string"}}})"},
      {R"({"type": "string", "enum": ["array"]})", R"({"type": "string", "enum": ["array"]})"},
  };
  for (const auto& c : cases) {
    const Json in = Json::parse(c.in);
    EXPECT_EQ(ensure_array_schemas_have_items(in), Json::parse(c.out)) << c.in;
    // For these schemas, preparing for validation gives the same result as adding items, so a
    // further preparation step that alters one of them shows up here.
    EXPECT_EQ(prepare_schema_for_validation(in), Json::parse(c.out)) << c.in;
    EXPECT_EQ(in, Json::parse(c.in));
  }
}

TEST(FormatJsonPath, WritesIndexesAndNames) {
  EXPECT_EQ(format_json_path(Json::array()), "$");
  EXPECT_EQ(format_json_path(Json::array({0, "a"})), "$[0].a");
  EXPECT_EQ(format_json_path(Json::array({"slides", 0, "title"})), "$.slides[0].title");
  // The JSON type decides the form, not the text: the string "0" is a name and gives .0, the
  // number 12 is an index and gives [12].
  EXPECT_EQ(format_json_path(Json::array({"0", 12})), "$.0[12]");
}

TEST(GetSchemaValidationErrors, SortsByPathThenMessage) {
  const Json schema = Json::parse(R"({"type": "object", "properties": {
      "b": {"type": "string"}, "a": {"type": "string", "minLength": 3, "pattern": "^z"}}})");
  // Both faults of "a" share the path $.a, so the message breaks the tie: "'xy' does" comes before
  // "'xy' is". The value has 2 characters where minLength asks for 3.
  EXPECT_EQ(get_schema_validation_errors(schema, Json::parse(R"({"b": 1, "a": "xy"})")),
            (std::vector<std::string>{"$.a: 'xy' does not match '^z'", "$.a: 'xy' is too short",
                                      "$.b: 1 is not of type 'string'"}));
  EXPECT_TRUE(get_schema_validation_errors(schema, Json::parse(R"({"b": "x", "a": "zzz"})")).empty());
}

TEST(GetSchemaValidationErrors, ValidatesArraysAsPrepared) {
  // The prepared schema gives items of string type to an array node without items.
  const Json schema = Json::parse(R"({"type": "object", "properties": {"tags": {"type": "array"}}})");
  // Plain JSON Schema accepts any element when items is absent. Here the element at index 1 is
  // reported because of the added string type.
  EXPECT_EQ(get_schema_validation_errors(schema, Json::parse(R"({"tags": ["a", 2]})")),
            std::vector<std::string>{"$.tags[1]: 2 is not of type 'string'"});
}

TEST(GetSchemaValidationErrors, InvalidSchemaThrows) {
  EXPECT_THROW(get_schema_validation_errors(Json::parse(R"({"type": "text"})"), 1), SchemaError);
  // The instance 1 has no property "a", yet the negative minLength is still found, so the schema
  // is checked apart from the instance.
  EXPECT_THROW(get_schema_validation_errors(Json::parse(R"({"properties": {"a": {"minLength": -1}}})"), 1), SchemaError);
  EXPECT_THROW(get_schema_validation_errors(Json::parse(R"({"$ref": "#/$defs/missing"})"), 1), SchemaError);
  // This reference resolves to the schema that holds it and would go round without consuming any
  // of the instance.
  EXPECT_THROW(get_schema_validation_errors(Json::parse(R"({"$ref": "#"})"), 1), SchemaError);
  // Recursion bounded by the instance ends in a limit, not in a stack overflow.
  Json deep = Json::array();
  // Wraps the empty array 2000 times. The move hands the nested value on, so a round does not copy
  // the levels built so far.
  for (int i = 0; i < 2000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_THROW(get_schema_validation_errors(Json::parse(R"({"items": {"$ref": "#"}})"), deep), SchemaError);
  // The same kind of recursion is legal at small depth: three arrays match, and the number inside
  // them is the first value that breaks the type.
  Json shallow = Json::array({Json::array({Json::array({1})})});
  EXPECT_EQ(get_schema_validation_errors(Json::parse(R"({"type": "array", "items": {"$ref": "#"}})"), shallow),
            std::vector<std::string>{"$[0][0][0]: 1 is not of type 'array'"});
  // EXPECT_THROW cannot look at the message, hence the explicit try. FAIL covers the case in which
  // nothing is thrown.
  try {
    get_schema_validation_errors(Json::parse(R"({"properties": {"a": {"pattern": "("}}})"), 1);
    FAIL() << "no schema error";
  } catch (const SchemaError& e) {
    // The path in this message points into the schema, whereas validation errors carry paths into
    // the instance.
    EXPECT_STREQ(e.what(), "Invalid schema at $.properties.a.pattern: '(' is not a 'regex'");
  }
}

// The record schema the system hands to models ($defs, $ref, anyOf, limits) is usable as is.
TEST(GetSchemaValidationErrors, AcceptsAndAppliesTheSlideLayoutSchema) {
  const Json schema = slides::slide_layout_llm_json_schema();
  const Json layout = Json::parse(R"({"id": "hero", "description": "A title over a picture.", "components": [
      {"id": "header", "description": "Title and subtitle.", "position": {"x": 40, "y": 30.5}, "elements": [
        {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 600, "height": 80},
         "runs": [{"text": "Title"}], "decorative": false, "name": "title", "max_length": 60, "min_length": 5}]}]})");
  const auto valid = get_schema_validation_errors(schema, layout);
  // The streamed valid.front() is evaluated only when the expectation fails, that is, when the
  // list has an element.
  EXPECT_TRUE(valid.empty()) << valid.front();
  // Two faults at different depths in a copy of the valid layout: a missing id and an empty
  // elements list.
  Json broken = layout;
  broken["components"][0].erase("id");
  broken["components"][0]["elements"] = Json::array();
  const auto errors = get_schema_validation_errors(schema, broken);
  // "$.components[0]" is a prefix of the other path and therefore sorts first.
  EXPECT_EQ(errors, (std::vector<std::string>{"$.components[0]: 'id' is a required property",
                                              "$.components[0].elements: [] is too short"}));
}

}  // namespace
}  // namespace qv::ai
