/*
 * Checks how records that contain themselves through Box are parsed, dumped, copied and described
 * as a schema, and how a field left out of dumps is still validated. Node and Tagged list their
 * members in describe, and parse, dump and json_schema work from that list. The tests feed JSON
 * text to parse, then compare the record, its dump or the errors it raised.
 */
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
  // The copy gets its own child node, so renaming the child through copy must leave "b" in n.
  Node copy = n;
  (*copy.child)->name = "changed";
  EXPECT_EQ((*n.child)->name, "b");
  // Node b has no child and exclude_none drops that null, while an empty children array is not
  // null and stays. kind holds "node" here and is still left out.
  EXPECT_EQ(json::dumps_compact(dump(n, {.exclude_none = true})),
            R"({"name":"a","child":{"name":"b","children":[{"name":"c","children":[]}]},"children":[]})");

  try {
    // The item lacks its required name and its child has a number as name, so one parse reports
    // both errors, the outer one first.
    parse<Node>(Json::parse(R"({"name":"a","children":[{"child":{"name":5}}]})"));
    FAIL();
  } catch (const ValidationError& e) {
    ASSERT_EQ(e.errors().size(), 2u);
    EXPECT_EQ(e.errors()[0].loc, Json::parse(R"(["children",0,"name"])"));
    EXPECT_EQ(e.errors()[1].loc, Json::parse(R"(["children",0,"child","name"])"));
  }
}

// A key that is never written back is still checked like any other field.
struct Tagged {
  Json kind;
  std::string text;
  FieldsSet fields_set;
  static void describe(Describe<Tagged>& d) {
    d.name("Tagged");
    // Null must pass the check, because it is the field's default.
    d.field("kind", &Tagged::kind).default_null().exclude_from_dump().check([](Json& k) {
      if (!k.is_null() && k != Json("plain")) throw ValueError("kind must be plain");
    });
    d.field("text", &Tagged::text);
  }
};

TEST(RecordBox, ExcludedFieldsAreValidatedButNeverWritten) {
  const Tagged t = parse<Tagged>(Json::parse(R"({"kind":"plain","text":"a"})"));
  EXPECT_EQ(t.kind, "plain");
  // kind was present in the input, so exclude_unset would keep it; only exclude_from_dump removes
  // it.
  for (const DumpOptions& o : {DumpOptions{}, DumpOptions{.exclude_none = true}, DumpOptions{.exclude_unset = true}})
    EXPECT_EQ(json::dumps_compact(dump(t, o)), R"({"text":"a"})");
  try {
    parse<Tagged>(Json::parse(R"({"kind":"bold","text":"a"})"));
    FAIL();
  } catch (const ValidationError& e) {
    ASSERT_EQ(e.errors().size(), 1u);
    EXPECT_EQ(e.errors()[0].loc, Json::parse(R"(["kind"])"));
    EXPECT_EQ(e.errors()[0].msg, "Value error, kind must be plain");
  }
}

TEST(RecordBox, EmptyBoxDumpsNullAndAssignmentCopiesDeeply) {
  Box<Node> empty;
  EXPECT_FALSE(empty.has_value());
  EXPECT_TRUE(dump(empty).is_null());
  Box<Node> a(Node{"a", nullptr, std::nullopt, {}});
  Box<Node> b;
  b = a;
  b->name = "b";
  EXPECT_EQ(a->name, "a");
  // The move replaces the renamed node in b with the one from a, which is not read afterwards.
  b = std::move(a);
  EXPECT_EQ(b->name, "a");
}

TEST(RecordBox, SchemaRefersToItselfAndShowsExcludedFields) {
  Json s = json_schema<Node>();
  EXPECT_EQ(s["properties"]["child"]["anyOf"][0]["$ref"], "#/$defs/Node");
  EXPECT_EQ(s["properties"]["children"]["items"]["$ref"], "#/$defs/Node");
  EXPECT_EQ(s["properties"]["kind"]["enum"], Json::parse(R"(["node",null])"));
}

}  // namespace
}  // namespace qv::records
