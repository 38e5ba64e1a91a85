/*
 * Exercises the record layer on small local types: JSON goes through parse into a struct and back
 * out through dump, or ends in a ValidationError whose entries are compared by type, location and
 * message. Slide holds a union of Shape and Label chosen by their "type" key, so its tests also
 * cover nested locations and schema references. The last tests feed in broken or extremely deep
 * input and check that it still ends in an ordinary, bounded error.
 */
#include "records/record.hpp"

#include <gtest/gtest.h>

#include "json/writers.hpp"

namespace qv::records {
namespace {

enum class Align { left, center, right };

}  // namespace

// A specialization has to stand in a namespace that encloses the primary template, so the unnamed
// namespace is closed before it and reopened after it.
template <>
struct EnumTexts<Align> {
  static constexpr std::string_view name = "Align";
  // The order here is visible outside: the enum error lists 'left', 'center' or 'right' in this
  // order, and so does the schema's enum array.
  static constexpr std::array<std::pair<Align, std::string_view>, 3> values{
      {{Align::left, "left"}, {Align::center, "center"}, {Align::right, "right"}}};
};

namespace {

struct Point {
  double x = 0, y = 0;
  static void describe(Describe<Point>& d) {
    d.name("Point");
    d.field("x", &Point::x);
    d.field("y", &Point::y).ge(0);
  }
};

struct Shape {
  std::string type;
  std::string name;
  std::optional<Point> origin;
  std::vector<Point> points;
  std::optional<Align> align;
  long long count = 1;
  // Holds the keys that the input contained, even those given as null. A dump with exclude_unset
  // relies on it to tell a supplied value from a default.
  FieldsSet fields_set;
  static void describe(Describe<Shape>& d) {
    // With extra inputs forbidden, an unknown key such as "bogus" is an error, and it is reported
    // after the errors of the declared fields.
    d.name("Shape").extra(Extra::forbid);
    // The default lets a Shape parsed on its own omit type. Inside the union the key is still
    // needed, since the tag is read before a member type is picked.
    d.field("type", &Shape::type).literal("shape").default_value("shape");
    // Both bounds are inclusive: "" is too short, "ab" passes, and "abcdef" with six characters is
    // too long.
    d.field("name", &Shape::name).min_length(1).max_length(5).description("Short name");
    d.field("origin", &Shape::origin).default_null();
    d.field("points", &Shape::points).max_length(2).default_value(Json::array());
    d.field("align", &Shape::align).default_null();
    // The check receives the value already converted to an integer, and its ValueError becomes a
    // value_error entry at the field's location. A count of 10 passes and 11 fails.
    d.field("count", &Shape::count).default_value(1).check([](long long& v) {
      if (v > 10) throw ValueError("count too large");
    });
  }
};

struct Label {
  std::string type;
  std::string text;
  static void describe(Describe<Label>& d) {
    d.name("Label");
    // Without a default the tag is required here, unlike the one in Shape.
    d.field("type", &Label::type).literal("label");
    d.field("text", &Label::text);
  }
};

using Element = TaggedUnion<"type", Shape, Label>;

struct Slide {
  std::vector<Element> elements;
  static void describe(Describe<Slide>& d) {
    d.name("Slide");
    d.field("elements", &Slide::elements);
  }
};

// Returns the error detail as JSON, or null when the input parses, so callers must check for an
// array before reading entries.
Json errors_of(const Json& input) {
  try {
    parse<Slide>(input);
  } catch (const ValidationError& e) {
    return e.detail();
  }
  return nullptr;
}

TEST(Records, ParsesDumpsAndTracksPresence) {
  auto s = parse<Shape>(Json::parse(R"({"name":"ab","origin":null,"points":[{"x":1,"y":"2"}],"align":"center","count":"3"})"));
  EXPECT_EQ(s.name, "ab");
  EXPECT_FALSE(s.origin.has_value());
  // An explicit null counts as present, while type was filled from its default and does not.
  EXPECT_TRUE(s.fields_set.contains("origin"));
  EXPECT_FALSE(s.fields_set.contains("type"));
  EXPECT_EQ(s.points[0].y, 2.0);
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(json::dumps_compact(dump(s)),
            R"({"type":"shape","name":"ab","origin":null,"points":[{"x":1.0,"y":2.0}],"align":"center","count":3})");
  // Each option removes a different key: exclude_none drops the null origin, and exclude_unset
  // drops the defaulted type.
  EXPECT_EQ(json::dumps_compact(dump(s, {.exclude_none = true, .exclude_unset = true})),
            R"({"name":"ab","points":[{"x":1.0,"y":2.0}],"align":"center","count":3})");
}

TEST(Records, CollectsEveryErrorWithLocation) {
  // One parse must gather the errors of all four elements. The first has three points where two
  // are allowed, yet only the errors inside the points are expected, with no list size error
  // beside them.
  Json d = errors_of(Json::parse(R"({"elements":[
      {"type":"shape","name":"","points":[{"x":1,"y":-1},{"x":"a","y":0},{"x":0,"y":0}],"count":11,"bogus":1},
      {"type":"label"},
      {"type":"nope"},
      {"name":"x"}]})"));
  ASSERT_TRUE(d.is_array());
  std::vector<std::string> got;
  // Flattens an entry to type@location:message, so one comparison covers content and order. Once a
  // tag is recognised it becomes part of the location, as in ["elements",0,"shape","name"].
  for (auto& e : d) got.push_back(e["type"].get<std::string>() + "@" + e["loc"].dump() + ":" + e["msg"].get<std::string>());
  std::vector<std::string> want = {
      R"(string_too_short@["elements",0,"shape","name"]:String should have at least 1 character)",
      R"(greater_than_equal@["elements",0,"shape","points",0,"y"]:Input should be greater than or equal to 0)",
      R"(float_parsing@["elements",0,"shape","points",1,"x"]:Input should be a valid number, unable to parse string as a number)",
      R"(value_error@["elements",0,"shape","count"]:Value error, count too large)",
      R"(extra_forbidden@["elements",0,"shape","bogus"]:Extra inputs are not permitted)",
      R"(missing@["elements",1,"label","text"]:Field required)",
      R"(union_tag_invalid@["elements",2]:Input tag 'nope' found using 'type' does not match any of the expected tags: 'shape', 'label')",
      R"(union_tag_not_found@["elements",3]:Unable to extract tag using discriminator 'type')",
  };
  EXPECT_EQ(got, want);
}

TEST(Records, TypeErrorsAndLaxCoercion) {
  struct Case { const char* json; const char* type; };
  const Case cases[] = {
      {R"({"name":5})", "string_type"},
      {R"({"name":"abcdef"})", "string_too_long"},
      {R"({"name":"a","count":1.5})", "int_from_float"},
      {R"({"name":"a","count":"x"})", "int_parsing"},
      {R"({"name":"a","align":"middle"})", "enum"},
      {R"({"name":"a","type":"other"})", "literal_error"},
      {R"({"name":"a","points":{}})", "list_type"},
      {R"({"name":"a","points":[1,2,3]})", "model_type"},
      {R"([])", "model_type"},
  };
  for (const auto& c : cases) {
    try {
      parse<Shape>(Json::parse(c.json));
      ADD_FAILURE() << c.json;
    } catch (const ValidationError& e) {
      // Only the first entry is compared, because an input such as three numbers for points yields
      // more than one.
      EXPECT_EQ(e.errors().at(0).type, c.type) << c.json;
    }
  }
  // A float with no fractional part is accepted as an integer, whereas 1.5 in the table above is
  // not.
  EXPECT_EQ(parse<Shape>(Json::parse(R"({"name":"a","count":2.0})")).count, 2);
}

TEST(Records, ListSizeMessageAndEnumMessage) {
  try {
    // All three points are valid, so the size error does appear, ahead of the align error as in
    // the field order.
    parse<Shape>(Json::parse(R"({"name":"a","points":[{"x":0,"y":0},{"x":0,"y":0},{"x":0,"y":0}],"align":"up"})"));
    FAIL();
  } catch (const ValidationError& e) {
    ASSERT_EQ(e.errors().size(), 2u);
    EXPECT_EQ(e.errors()[0].msg, "List should have at most 2 items after validation, not 3");
    EXPECT_EQ(e.errors()[1].msg, "Input should be 'left', 'center' or 'right'");
  }
}

TEST(Records, SchemaUsesDefsAndConstraints) {
  Json s = json_schema<Slide>();
  EXPECT_EQ(s["title"], "Slide");
  EXPECT_EQ(s["properties"]["elements"]["items"]["discriminator"]["propertyName"], "type");
  EXPECT_EQ(s["properties"]["elements"]["items"]["discriminator"]["mapping"]["label"], "#/$defs/Label");
  // This is a const reference, so the keys read through it must exist: nlohmann's const operator[]
  // does not insert missing ones.
  const Json& shape = s["$defs"]["Shape"];
  EXPECT_EQ(shape["additionalProperties"], false);
  EXPECT_EQ(shape["properties"]["name"]["maxLength"], 5);
  EXPECT_EQ(shape["properties"]["name"]["description"], "Short name");
  EXPECT_EQ(shape["properties"]["origin"]["anyOf"][0]["$ref"], "#/$defs/Point");
  EXPECT_EQ(shape["properties"]["origin"]["default"], nullptr);
  // Only name has no default, so it alone is required.
  EXPECT_EQ(shape["required"], Json::array({"name"}));
  EXPECT_EQ(s["$defs"]["Point"]["properties"]["y"]["minimum"], 0);
  EXPECT_EQ(s["$defs"]["Align"]["enum"], Json::array({"left", "center", "right"}));
}

TEST(Records, InvalidJsonText) {
  try {
    parse_text<Point>("{\"x\": 1,");
    FAIL();
  } catch (const ValidationError& e) {
    EXPECT_EQ(e.errors().at(0).type, "json_invalid");
  }
}

}  // namespace
}  // namespace qv::records

namespace qv::records {
namespace {

// The report of a value far deeper than the limit, built in place (the readers of text refuse such
// a value before any record sees it): the error's input is a copy cut off at the nesting limit,
// so neither the report nor its text form walks the whole tree.
TEST(RecordErrors, DeepInputIsShownCutOff) {
  Json deep = Json::array();
  Json* leaf = &deep;
  // leaf follows the innermost array. Each array receives a single element and never grows again,
  // so the pointer stays valid.
  for (int i = 0; i < 200'000; ++i) leaf = &leaf->emplace_back(Json::array());
  Json input = Json::object();
  // The tree is moved because copying it would recurse through its 200,000 levels.
  input["name"] = std::move(deep);
  try {
    parse<Shape>(input);
    ADD_FAILURE() << "parsed";
  } catch (const ValidationError& e) {
    ASSERT_EQ(e.errors().size(), 1u);
    const ErrorEntry& entry = e.errors()[0];
    EXPECT_EQ(entry.type, "string_type");
    std::size_t depth = 0;
    // Steps down through first elements and stops at whatever stands at the cut, so depth counts
    // the non-empty arrays.
    for (const Json* j = &entry.input; j->is_array() && !j->empty(); j = &(*j)[0]) ++depth;
    EXPECT_EQ(depth, json::MAX_NESTING_DEPTH);
    // Each level costs an opening and a closing bracket, and the 10 leaves room for the text at
    // the cut.
    EXPECT_LT(json::dumps_compact(entry.input).size(), 2 * json::MAX_NESTING_DEPTH + 10);
  }
}

TEST(RecordErrors, DeepTextIsAJsonError) {
  const std::string text = std::string(100'000, '[') + std::string(100'000, ']');
  try {
    parse_text<Shape>(text);
    ADD_FAILURE() << "parsed";
  } catch (const ValidationError& e) {
    ASSERT_EQ(e.errors().size(), 1u);
    EXPECT_EQ(e.errors()[0].type, "json_invalid");
    // Text that fails before a record is built has no field path, so the location is a single
    // number.
    EXPECT_EQ(e.errors()[0].loc, Json::array({256}));
  }
}

}  // namespace
}  // namespace qv::records
