#include "llm/gemini/gemini_schema.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qv::llm::gemini {
namespace {

nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

TEST(GeminiSchema, ConvertsToTheSubsetGeminiAccepts) {
  const std::pair<const char*, const char*> cases[] = {
      // additionalProperties and $schema dropped; types upper-cased; key order kept for the answer
      {R"({"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object","additionalProperties":false,
           "properties":{"b":{"type":"integer","minimum":1},"a":{"type":"string","maxLength":5}},"required":["b"]})",
       R"({"type":"OBJECT","properties":{"b":{"type":"INTEGER","minimum":1},"a":{"type":"STRING","maxLength":5}},
           "propertyOrdering":["b","a"],"required":["b"]})"},
      // $ref inlined from $defs, with the sibling description kept
      {R"({"type":"object","properties":{"s":{"$ref":"#/$defs/Slide","description":"one slide"}},"$defs":{"Slide":{"type":"object","properties":{"t":{"type":"string"}}}}})",
       R"({"type":"OBJECT","properties":{"s":{"type":"OBJECT","description":"one slide","properties":{"t":{"type":"STRING"}},"propertyOrdering":["t"]}},"propertyOrdering":["s"]})"},
      // a type list with null, and anyOf with a null branch, become nullable
      {R"({"type":["string","null"]})", R"({"type":"STRING","nullable":true})"},
      {R"({"anyOf":[{"type":"integer"},{"type":"null"}],"title":"n"})", R"({"type":"INTEGER","title":"n","nullable":true})"},
      // const becomes a one-value enum; non-string enums are dropped
      {R"({"const":"fixed"})", R"({"type":"STRING","enum":["fixed"]})"},
      {R"({"type":"integer","enum":[1,2]})", R"({"type":"INTEGER"})"},
      // arrays get their items converted; unknown keywords dropped
      {R"({"type":"array","items":{"type":"number","exclusiveMinimum":0},"minItems":1,"uniqueItems":true})",
       R"({"type":"ARRAY","minItems":1,"items":{"type":"NUMBER"}})"},
      // a reference that cannot be resolved becomes an empty object instead of failing
      {R"({"$ref":"#/$defs/Missing"})", R"({"type":"OBJECT"})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unordered(to_gemini_schema(Json::parse(in))), unordered(Json::parse(out))) << in;
}

TEST(GeminiSchema, RecursiveReferencesStopAtAFixedDepth) {
  const Json tree = Json::parse(R"({"$ref":"#/$defs/Node","$defs":{"Node":{"type":"object","properties":{"children":{"type":"array","items":{"$ref":"#/$defs/Node"}}}}}})");
  const Json converted = to_gemini_schema(tree);
  EXPECT_EQ(converted["type"], "OBJECT");
  EXPECT_EQ(converted.dump().find("$ref"), std::string::npos);
  // The innermost level is a plain object, so the document stays finite.
  Json node = converted;
  int depth = 0;
  while (node.contains("properties")) {
    node = node["properties"]["children"]["items"];
    ++depth;
  }
  EXPECT_GT(depth, 1);
  EXPECT_EQ(node, (Json{{"type", "OBJECT"}}));
}

}  // namespace
}  // namespace qv::llm::gemini
