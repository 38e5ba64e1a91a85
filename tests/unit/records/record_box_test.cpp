#include <gtest/gtest.h>

#include "json/writers.hpp"
#include "records/record.hpp"

namespace qv::records {
namespace {

// A record that nests itself through Box, and a key that is read but never written back.
struct Node {
  std::string name;
  Json kind;
  std::optional<Box<Node>> child;
  std::vector<Box<Node>> children;
  static void describe(Describe<Node>& d) {
    d.name("Node");
    d.field("name", &Node::name);
    d.field("kind", &Node::kind).default_null().exclude_from_dump().schema_extra(Json{{"enum", {"node", nullptr}}});
    d.field("child", &Node::child).default_null();
    d.field("children", &Node::children).default_value(Json::array());
  }
};

TEST(RecordBox, RecursiveRecordsParseDumpAndCopyDeeply) {
  Node n = parse<Node>(Json::parse(R"({"name":"a","kind":"node","child":{"name":"b","children":[{"name":"c"}]}})"));
  ASSERT_TRUE(n.child.has_value());
  EXPECT_EQ((*n.child)->children.at(0)->name, "c");
  EXPECT_EQ(n.kind, "node");
  Node copy = n;
  (*copy.child)->name = "changed";
  EXPECT_EQ((*n.child)->name, "b");
  EXPECT_EQ(json::dumps_compact(dump(n, {.exclude_none = true})),
            R"({"name":"a","child":{"name":"b","children":[{"name":"c","children":[]}]},"children":[]})");

  try {
    parse<Node>(Json::parse(R"({"name":"a","children":[{"child":{"name":5}}]})"));
    FAIL();
  } catch (const ValidationError& e) {
    ASSERT_EQ(e.errors().size(), 2u);
    EXPECT_EQ(e.errors()[0].loc, Json::parse(R"(["children",0,"name"])"));
    EXPECT_EQ(e.errors()[1].loc, Json::parse(R"(["children",0,"child","name"])"));
  }
}

TEST(RecordBox, SchemaRefersToItselfAndShowsExcludedFields) {
  Json s = json_schema<Node>();
  EXPECT_EQ(s["properties"]["child"]["anyOf"][0]["$ref"], "#/$defs/Node");
  EXPECT_EQ(s["properties"]["children"]["items"]["$ref"], "#/$defs/Node");
  EXPECT_EQ(s["properties"]["kind"]["enum"], Json::parse(R"(["node",null])"));
}

}  // namespace
}  // namespace qv::records
