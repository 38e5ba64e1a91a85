/*
 * Checks how JSON Schemas are derived from slide layouts: which elements give fields, how keys are
 * chosen, and when repeated elements turn into an array. Fixtures join element literals into
 * components and pass them to get_component_schema, whose result keeps titles and element paths,
 * or wrap them in a layout for get_template_schema, which drops those annotations. Key lists are
 * compared in order, and several expected ones are not alphabetical, so the tests rely on Json
 * keeping insertion order. Malformed input is expected as ContentSchemaError, while content that
 * gives no field yields a null schema.
 */
#include "slides/layout_content_schema.hpp"

#include <gtest/gtest.h>

#include "content_test_support.hpp"
#include "slides/slide_layout.hpp"

namespace qv::slides {
namespace {

using testing::component;
using testing::group_el;
using testing::J;
using testing::text_el;

// Each string must be one complete component object, since they are joined with commas and parsed
// as a whole. The layout id "main" later turns up as the schema's title.
Json layout_of(const std::vector<std::string>& components) {
  std::string s = R"({"layouts":[{"id":"main","description":"Main layout.","components":[)";
  for (size_t i = 0; i < components.size(); ++i) s += (i ? "," : "") + components[i];
  return J(s + "]}]}");
}
// Returning by value matters: the indexing yields a reference into a temporary, and the copy is
// made before that temporary is destroyed.
Json layout_schema(const std::vector<std::string>& components) {
  return get_template_schema(layout_of(components))["layouts"][0]["schema"];
}
// Keys come in the order in which the object iterates, so a reordered schema fails a comparison
// even when its contents are equal.
std::vector<std::string> keys_of(const Json& obj) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : obj.items()) keys.push_back(k);
  return keys;
}
using Keys = std::vector<std::string>;

TEST(LayoutContentSchema, ComponentKeys) {
  const std::string logo = R"({"type":"image","data":"/x.png","decorative":false,"name":"logo","is_icon":true})";
  const std::string deco = R"({"type":"text","runs":[],"decorative":true,"name":"t","max_length":1,"min_length":0})";
  // An id used twice is numbered from 0 in each of its places, while the unique "logo" stays bare.
  EXPECT_EQ(keys_of(layout_schema({component("card", {text_el("title")}), component("card", {text_el("title")}),
                                   component("logo", {logo})})["properties"]),
            (Keys{"card_0", "card_1", "logo"}));
  // A component without content takes no key, so the other 'card' is bare.
  EXPECT_EQ(keys_of(layout_schema({component("card", {text_el("title")}), component("card", {deco}),
                                   component("logo", {logo})})["properties"]),
            (Keys{"card", "logo"}));
  // The two "a" components claim "a_0" and "a_1". The middle one, whose own id is "a_0", finds
  // that key taken and becomes "a_0_1". The keys still follow the order of the components.
  const Json s = layout_schema({component("a", {text_el("t")}), component("a_0", {text_el("t")}), component("a", {text_el("t")})});
  EXPECT_EQ(keys_of(s["properties"]), (Keys{"a_0", "a_0_1", "a_1"}));
  EXPECT_EQ(s["required"], J(R"(["a_0","a_0_1","a_1"])"));
}

TEST(LayoutContentSchema, OnlyEditableElementsGiveFields) {
  // An element gives a field when `decorative` is explicitly false and its name is not blank.
  // These four each miss that: the flag is absent, the flag is null, the name is spaces, or, for
  // the vector, there is no flag either.
  const std::string no_flag = R"({"type":"text","runs":[],"name":"a","max_length":1,"min_length":0})";
  const std::string null_flag = R"({"type":"text","runs":[],"decorative":null,"name":"b","max_length":1,"min_length":0})";
  const std::string blank_name = R"({"type":"text","runs":[],"decorative":false,"name":"  ","max_length":1,"min_length":0})";
  const std::string vector = R"({"type":"vector","name":"line","points":[{"x":0,"y":0},{"x":1,"y":1}]})";
  const Json tpl = layout_of({component("deco", {no_flag, null_flag, blank_name, vector})});
  // With no field at all the schema is null rather than an object without properties, for the
  // layout and for the component alike.
  EXPECT_TRUE(get_template_schema(tpl)["layouts"][0]["schema"].is_null());
  EXPECT_TRUE(get_component_schema(tpl["layouts"][0]["components"][0]).is_null());
  // A name is used trimmed.
  EXPECT_EQ(keys_of(get_component_schema(J(component("c", {text_el(" title ")})))["properties"]), (Keys{"title"}));
}

TEST(LayoutContentSchema, UnnamedContainersLiftNamesAndClashesAreSuffixed) {
  // A container without a name adds no level, so its title lands beside the first one and becomes
  // "title_2". The named box opens a scope of its own, where "title" is free again.
  const std::string boxed = R"({"type":"container","child":)" + text_el("title") + "}";
  const std::string named_box = R"({"type":"container","name":"box","child":)" + text_el("title") + "}";
  const Json c = get_component_schema(J(component("hero", {text_el("title"), boxed, named_box})));
  EXPECT_EQ(keys_of(c["properties"]), (Keys{"title", "title_2", "box"}));
  // The path still leads through the unnamed container, as "elements.1.child", although the field
  // itself was lifted out of it.
  EXPECT_EQ(c["properties"]["title_2"]["x-element-path"], "elements.1.child");
  EXPECT_EQ(keys_of(c["properties"]["box"]["properties"]), (Keys{"title"}));
  EXPECT_EQ(c["properties"]["box"]["properties"]["title"]["x-element-path"], "elements.2.child");
  EXPECT_EQ(keys_of(c), (Keys{"$schema", "type", "title", "description", "additionalProperties", "properties", "required"}));
  EXPECT_EQ(c["title"], "hero");
}

TEST(LayoutContentSchema, LayoutSchemaDropsAnnotationsButKeepsFieldNames) {
  // The chart has a property called "title" and the text element is named "description". Both are
  // also annotation keywords, so dropping annotations by key alone would delete real fields.
  const std::string chart = R"({"type":"chart","chart_type":"bar","title":"Sales","decorative":false,"name":"sales"})";
  const Json s = layout_schema({component("c", {chart, text_el("description")})});
  EXPECT_EQ(keys_of(s), (Keys{"$schema", "type", "title", "description", "additionalProperties", "properties", "required"}));
  EXPECT_EQ(s["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(s["title"], "main");
  EXPECT_EQ(s["description"], "Main layout.");
  const Json& c = s["properties"]["c"];
  // Inside the layout schema a component loses its own $schema, title and description; those stay
  // at the root.
  EXPECT_EQ(keys_of(c), (Keys{"type", "additionalProperties", "properties", "required"}));
  EXPECT_EQ(keys_of(c["properties"]), (Keys{"sales", "description"}));
  EXPECT_TRUE(c["properties"]["sales"]["properties"].contains("title"));
  EXPECT_FALSE(c["properties"]["sales"].contains("title"));
  // The bounds 1 and 50 come from the text_el fixture, and nothing else is left beside the type.
  EXPECT_EQ(c["properties"]["description"], J(R"({"type":"string","minLength":1,"maxLength":50})"));
  const std::string icon = R"({"type":"image","data":"/x.png","decorative":false,"name":"i","is_icon":true})";
  EXPECT_EQ(layout_schema({component("c", {icon})})["properties"]["c"]["properties"]["i"]["properties"]["icon_query"],
            J(R"({"type":"string"})"));
}

TEST(LayoutContentSchema, FlexRepeatsBecomeArrays) {
  // `limits` is a fragment of members such as "min_children":2,"max_children":4, spliced in before
  // the children.
  auto flex = [](const std::string& limits, const std::vector<std::string>& children) {
    std::string s = R"({"type":"flex","direction":"row","name":"features",)" + limits + R"(,"children":[)";
    for (size_t i = 0; i < children.size(); ++i) s += (i ? "," : "") + children[i];
    return s + "]}";
  };
  // The cards differ in their numbers alone: feature_1 holds feature_1_name, and so on. Once the
  // number is dropped they share one shape, which is what makes them a repeat.
  std::vector<std::string> cards;
  for (int i = 1; i <= 3; ++i)
    cards.push_back(group_el("feature_" + std::to_string(i), {text_el("feature_" + std::to_string(i) + "_name")}));
  // Here `f` is the "features" field itself; in the later cases it is the whole component schema,
  // hence their longer lookups.
  Json f = get_component_schema(J(component("c", {flex(R"("min_children":2,"max_children":4)", cards)})))["properties"]["features"];
  EXPECT_EQ(keys_of(f), (Keys{"type", "minItems", "maxItems", "items"}));
  EXPECT_EQ(f["minItems"], 2);
  EXPECT_EQ(f["maxItems"], 4);
  // "feature_1_name" without its number gives the key "feature_name", and the title "Feature Name"
  // is formed from that.
  EXPECT_EQ(keys_of(f["items"]["properties"]), (Keys{"feature_name"}));
  EXPECT_EQ(f["items"]["properties"]["feature_name"]["title"], "Feature Name");
  // One item schema stands for three elements, so it carries no path to a single one of them.
  EXPECT_FALSE(f["items"]["properties"]["feature_name"].contains("x-element-path"));

  // One child repeats only when there is room for more.
  f = get_component_schema(J(component("c", {flex(R"("min_children":1,"max_children":3)", {text_el("item_1")})})));
  EXPECT_EQ(f["properties"]["features"]["type"], "array");
  EXPECT_EQ(f["properties"]["features"]["maxItems"], 3);
  EXPECT_EQ(keys_of(f["properties"]["features"]["items"]["properties"]), (Keys{"item"}));
  // With room for just one child the flex stays an object, even though the child's name ends in a
  // number.
  f = get_component_schema(J(component("c", {flex(R"("min_children":1,"max_children":1)", {text_el("item_1")})})));
  EXPECT_EQ(f["properties"]["features"]["type"], "object");

  // A decorative child gives nothing, so there is no repeat.
  const std::string deco = R"({"type":"text","runs":[],"decorative":true,"name":"n","max_length":1,"min_length":0})";
  // Two children are present and four allowed, but just one is editable. The result is an object
  // with the plain field "a".
  f = get_component_schema(J(component("c", {flex(R"("min_children":1,"max_children":4)", {text_el("a"), deco})})));
  EXPECT_EQ(f["properties"]["features"]["type"], "object");
  EXPECT_EQ(keys_of(f["properties"]["features"]["properties"]), (Keys{"a"}));
}

TEST(LayoutContentSchema, TopLevelGroupRepeats) {
  // A repeat is described by the expected array field; an empty `field` means the groups keep
  // separate keys.
  struct Case {
    const char* what;
    std::vector<std::string> elements;
    const char* field;          // the array field, or "" for none
    Keys keys;                  // its item keys, or the component's keys without a repeat
  };
  // Named groups look like step_1 with step_1_title and step_1_body. Unnamed ones hold title_1 and
  // body_1 and ignore the prefix.
  auto steps = [](const char* prefix, int n, bool named) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
      const std::string p = std::string(prefix) + "_" + std::to_string(i);
      out.push_back(named ? group_el(p, {text_el(p + "_title"), text_el(p + "_body")})
                          : group_el("", {text_el("title_" + std::to_string(i)), text_el("body_" + std::to_string(i))}));
    }
    return out;
  };
  const std::string image = R"({"type":"image","data":"/x.png","decorative":false,"name":"pic_2","is_icon":false})";
  // Unnamed groups take the array's name from their first text, so title_1 gives "title". A text
  // group beside an image group is no repeat, and their fields are lifted with their numbers
  // intact. Groups both called "card" repeat because card_1_title and card_2_title agree without
  // the number. The 15 in "rate_15" is the same in both groups, not a position, and there m_1 and
  // m_2 stay apart.
  const Case cases[] = {
      {"named steps", steps("step", 3, true), "step", {"step_title", "step_body"}},
      {"unnamed groups", steps("", 2, false), "title", {"title", "body"}},
      {"kinds differ", {group_el("", {text_el("title_1")}), group_el("", {image})}, "", {"title_1", "pic_2"}},
      {"flattened", {group_el("card", {text_el("card_1_title")}), group_el("card", {text_el("card_2_title")})}, "card",
       {"card_title"}},
      {"token inside a name",
       {group_el("m_1", {text_el("rate_15"), text_el("label_1")}), group_el("m_2", {text_el("rate_15"), text_el("label_2")})},
       "", {"m_1", "m_2"}},
      {"single group", {group_el("solo_1", {text_el("solo_1_title")})}, "", {"solo_1"}},
  };
  for (const auto& c : cases) {
    const Json elements = J(component("c", c.elements))["elements"];
    // The name lookup and the schema are asked separately, because both must agree on whether
    // there is a repeat and what it is called.
    const auto name = get_repeated_top_level_group_schema_name(elements);
    const Json s = get_component_schema(J(component("c", c.elements)));
    if (*c.field) {
      // Stopping here protects the lookups below: indexing a const Json with an absent key is
      // undefined behaviour.
      ASSERT_EQ(name.value_or("<none>"), c.field) << c.what;
      const Json& array = s["properties"][c.field];
      EXPECT_EQ(keys_of(s["properties"]), Keys{c.field}) << c.what;
      // The minimum is half the number of groups, rounded down: three steps give 3 / 2 = 1, and
      // two groups give 1 as well. The maximum is the number of groups in the template.
      EXPECT_EQ(array["minItems"], c.elements.size() / 2) << c.what;
      EXPECT_EQ(array["maxItems"], c.elements.size()) << c.what;
      EXPECT_EQ(keys_of(array["items"]["properties"]), c.keys) << c.what;
    } else {
      EXPECT_FALSE(name) << c.what;
      EXPECT_EQ(keys_of(s["properties"]), c.keys) << c.what;
    }
  }
}

TEST(LayoutContentSchema, TemplateSchemaShape) {
  // The entries mix a good layout, a string, a layout without an id that also holds a stray 7, and
  // one with an empty id whose components are not an array.
  const Json tpl = J(R"({"layouts":[
      {"id":"a","description":"A.","components":[)" + component("c", {text_el("t")}) + R"(]},
      "not a layout",
      {"description":"No id.","components":[)" + component("c", {text_el("t")}) + R"(, 7]},
      {"id":"","components":"none"}]})");
  const Json s = get_template_schema(tpl, "deck.json");
  EXPECT_EQ(keys_of(s), (Keys{"source_file", "layout_count", "layouts"}));
  EXPECT_EQ(s["source_file"], "deck.json");
  // Just the three objects are counted, yet "slide" keeps the one-based position in the original
  // array, so the second result has slide 3, not 2.
  EXPECT_EQ(s["layout_count"], 3);
  EXPECT_EQ(s["layouts"][0]["slide"], 1);
  EXPECT_EQ(keys_of(s["layouts"][0]), (Keys{"slide", "layout_id", "schema"}));
  EXPECT_EQ(s["layouts"][1]["slide"], 3);
  // A missing id is reported as null and the title falls back to the position, "slide_3". The
  // empty id further down is kept as an empty string.
  EXPECT_TRUE(s["layouts"][1]["layout_id"].is_null());
  EXPECT_EQ(s["layouts"][1]["schema"]["title"], "slide_3");
  EXPECT_EQ(s["layouts"][2]["layout_id"], "");
  EXPECT_TRUE(s["layouts"][2]["schema"].is_null());
  EXPECT_EQ(get_template_schema(J(R"({"layouts":[]})"))["source_file"], "template.json");

  // A validated record gives the same schema as its JSON.
  const Json valid = layout_of({component("c", {text_el("t")})});
  // The overload for parsed records must not drift from the one for raw JSON, so the whole results
  // are compared.
  EXPECT_EQ(get_template_schema(slide_layouts_from_json(valid)), get_template_schema(valid));
}

TEST(LayoutContentSchema, MalformedInputFailsWithItsReason) {
  struct Case {
    Json input;
    const char* message;
  };
  // In the fifth case the first component is acceptable because it has no content; the error comes
  // from the second, which has a text but no id. A numeric id such as 5 counts as missing.
  const Case cases[] = {
      {J("[]"), "template JSON must be a JSON object"},
      {J(R"({"layouts":{}})"), "template JSON must contain a layouts array"},
      {J(R"({})"), "template JSON must contain a layouts array"},
      {J(R"({"layouts":[{"components":[{"id":"c","elements":{}}]}]})"), "component must contain an elements array"},
      {J(R"({"layouts":[{"components":[{"id":"ok","elements":[]},{"elements":[)" + text_el("t") + "]}]}]}"),
       "component must include a string id"},
      {J(R"({"layouts":[{"components":[{"id":5,"elements":[)" + text_el("t") + "]}]}]}"),
       "component must include a string id"},
  };
  for (const auto& c : cases) {
    try {
      get_template_schema(c.input);
      ADD_FAILURE() << "no error for " << c.input.dump();
    } catch (const ContentSchemaError& e) {
      // what() returns a C string, so EXPECT_STREQ is needed to compare the characters rather than
      // the pointers.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The component function checks its own argument: a value that is not an object and one without
  // elements are both refused.
  EXPECT_THROW(get_component_schema(J(R"("card")")), ContentSchemaError);
  EXPECT_THROW(get_component_schema(J(R"({"id":"c"})")), ContentSchemaError);
  // A component without content needs no id.
  EXPECT_NO_THROW(get_template_schema(J(R"({"layouts":[{"components":[{"elements":[]}]}]})")));
}

TEST(LayoutContentSchema, DefsAreHoistedToTheRoot) {
  // P is defined twice with the same body, which is allowed and gives one entry. Q carries a
  // nested definition R, which is lifted as well and removed from Q. The reference "#/$defs/P" is
  // resolved from the document root, so it finds its target once P has moved there.
  const Json s = hoist_schema_defs(J(R"({"type":"object","properties":{
      "a":{"$defs":{"P":{"type":"string"}},"$ref":"#/$defs/P"},
      "b":{"items":{"$defs":{"P":{"type":"string"},"Q":{"$defs":{"R":{"type":"number"}},"type":"integer"}}}}}})"));
  EXPECT_EQ(s["$defs"], J(R"({"P":{"type":"string"},"Q":{"type":"integer"},"R":{"type":"number"}})"));
  EXPECT_FALSE(s["properties"]["a"].contains("$defs"));
  EXPECT_FALSE(s["properties"]["b"]["items"].contains("$defs"));
  try {
    // The same name with different bodies cannot share one root entry, since references to P would
    // become ambiguous, so the call fails and names P.
    hoist_schema_defs(J(R"({"properties":{"a":{"$defs":{"P":{"type":"string"}}},"b":{"$defs":{"P":{"type":"number"}}}}})"));
    ADD_FAILURE() << "no conflict";
  } catch (const ContentSchemaError& e) {
    EXPECT_STREQ(e.what(), "conflicting JSON Schema definition: P");
  }
  // Without definitions the schema comes back equal, with no empty "$defs" added.
  const Json plain = J(R"({"type":"object","properties":{"x":{"type":"string"}}})");
  EXPECT_EQ(hoist_schema_defs(plain), plain);
}

}  // namespace
}  // namespace qv::slides
