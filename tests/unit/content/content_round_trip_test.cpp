// Schema and fill agree: for each fixture layout, content that the layout's schema accepts
// fills the tree, every generated text reaches it, and the filled tree is a template for the
// same fill again.
#include <gtest/gtest.h>

#include <algorithm>

#include "content_test_support.hpp"
#include "slides/layout_content_schema.hpp"
#include "slides/template_content_fill.hpp"

namespace qv::slides {
namespace {

using testing::component;
using testing::group_el;
using testing::J;
using testing::join;
using testing::text_el;

// The builders paste names into JSON text without escaping, so a name must not hold a quote or a
// backslash. The icon flag decides whether the schema asks for an icon_query or an image_prompt.
std::string image_el(const std::string& name, bool icon) {
  return R"({"type":"image","data":"/static/p.png","fit":"contain","decorative":false,"name":")" + name +
         R"(","is_icon":)" + (icon ? "true" : "false") + "}";
}
std::string list_el(const std::string& name) {
  return R"({"type":"text-list","items":[[{"text":"a"}]],"decorative":false,"name":")" + name +
         R"(","max_items":4,"min_items":1,"max_item_length":60,"min_item_length":1})";
}
// The data is JSON text and goes in unquoted, so a caller can leave out the type, as the "meter"
// element does, to reach the schema's fallback.
std::string infographic_el(const std::string& name, const std::string& data) {
  return R"({"type":"infographic","data":)" + data + R"(,"decorative":false,"name":")" + name + R"("})";
}
// The limits are a piece of JSON, for example "min_children":2,"max_children":4, with no comma at
// either end. An empty text would leave two commas in a row and the layout would not parse.
std::string flow_el(const char* type, const std::string& name, const std::string& limits,
                    const std::vector<std::string>& children) {
  return std::string(R"({"type":")") + type + R"(","direction":"row","columns":2,"name":")" + name + R"(",)" + limits +
         R"(,"children":[)" + join(children) + "]}";
}
// Calls make with "1" up to n as texts and keeps that order; n = 3 gives the items for 1, 2 and 3.
// The fixtures use it for siblings that differ only in their number.
template <class F>
std::vector<std::string> numbered(int n, F make) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(make(std::to_string(i)));
  return out;
}

struct Fixture {
  const char* name;
  std::vector<std::string> components;
};

// Each layout arranges names in a way that schema and fill must read alike: repeated components,
// numbered groups, groups without a name, equal names at different depths, and groups that share a
// name while their texts are numbered. A mismatch between the two would lose a text or put it in
// the wrong place.
std::vector<Fixture> fixtures() {
  const std::string table = R"({"type":"table","size":{"width":960,"height":400},"decorative":false,"name":"results",
      "max_columns":3,"min_columns":2,"max_rows":3,"min_rows":1,
      "columns":[{"runs":[{"text":"A","font":{"size":12,"bold":true}}]},{"runs":[{"text":"B"}]}],
      "rows":[[{"runs":[{"text":"1"}]},{"runs":[{"text":"2"}]}]]})";
  const std::string chart = R"({"type":"chart","chart_type":"bar","title":"Sales","categories":["a"],
      "series":[{"name":"s","values":[1]}],"decorative":false,"name":"sales"})";
  return {
      {"cards and logo",
       {component("card", {text_el("title"), list_el("points")}), component("card", {text_el("title"), list_el("points")}),
        component("logo", {image_el("logo", true)})}},
      {"feature flex",
       {component("features", {flow_el("flex", "features", R"("min_children":2,"max_children":4)",
                                        numbered(3, [](const std::string& i) {
                                          return group_el("feature_" + i, {text_el("feature_" + i + "_name"),
                                                                           image_el("feature_" + i + "_icon", true)});
                                        }))})}},
      {"numbered steps", {component("steps", numbered(3, [](const std::string& i) {
                            return group_el("step_" + i, {text_el("step_" + i + "_title"), text_el("step_" + i + "_body")});
                          }))}},
      {"unnamed pairs", {component("pairs", numbered(2, [](const std::string& i) {
                           return group_el("", {text_el("title_" + i), text_el("body_" + i)});
                         }))}},
      {"data elements",
       {component("data", {table, chart, list_el("notes"),
                           infographic_el("plan", R"({"type":"timeline","items":[{"heading":"a"}]})"),
                           infographic_el("meter", R"({"items":[]})"),
                           infographic_el("schedule", R"({"type":"gantt","columns":[],"rows":[]})"),
                           infographic_el("options", R"({"type":"comparison_matrix","criteria":[],"items":[]})")})}},
      {"clashing names",
       {component("hero", {text_el("title"), R"({"type":"container","child":)" + text_el("title") + "}",
                           R"({"type":"container","name":"box","child":)" + image_el("photo", false) + "}"})}},
      {"centred cards", {component("c", {group_el("cards", numbered(5, [](const std::string& i) {
                                            return group_el("card_" + i, {text_el("card_" + i + "_title")});
                                          }))})}},
      {"flattened cards", {component("c", numbered(2, [](const std::string& i) {
                                        return group_el("card", {text_el("card_" + i + "_title")});
                                      }))}},
      {"grid of texts", {component("c", {flow_el("grid", "stats", R"("min_children":1,"max_children":6)",
                                                 {text_el("stat_1"), text_el("stat_2")})})}},
  };
}

Json layout_ui(const Fixture& f) {
  return J(R"({"id":"fixture","description":"A fixture layout.","components":[)" + join(f.components) + "]}");
}

// Generation adds the resolved asset beside the prompt the model wrote.
void add_image_urls(Json& v) {
  // The key is added before the walk over the members. The loop then meets the new value too, but
  // a string is neither an object nor an array, so the recursion ends there.
  if (v.is_object()) {
    if (v.contains("image_prompt") || v.contains("icon_query")) v["__image_url__"] = "/app_data/images/generated.png";
    for (auto& [k, sub] : v.items()) add_image_urls(sub);
  } else if (v.is_array()) {
    for (auto& item : v) add_image_urls(item);
  }
}

TEST(ContentRoundTrip, SchemaAcceptedContentFillsTheTree) {
  Json checks = Json::array();
  for (const auto& f : fixtures()) {
    SCOPED_TRACE(f.name);
    const Json ui = layout_ui(f);
    // The schema is built for a whole template, so the layout is wrapped as its only one and taken
    // out again at index 0.
    const Json schema = get_template_schema(Json{{"layouts", Json::array({ui})}})["layouts"][0]["schema"];
    ASSERT_TRUE(schema.is_object());
    // A new generator for each fixture keeps strings() to the texts of this layout; a shared one
    // would look for earlier layouts' texts in this tree.
    testing::InstanceGenerator gen;
    Json content = gen.sample(schema);
    // The content is stored for validation before the image URLs go in: the image schemas allow no
    // additional properties, so __image_url__ would make the instance invalid.
    checks.push_back({{"schema", schema}, {"instances", Json::array({content})}});
    for (const auto& c : ui["components"])
      if (Json s = get_component_schema(c); !s.is_null()) checks.push_back({{"schema", s}});

    // The fill runs on the content as it stands after generation, prompts and resolved URLs
    // together.
    add_image_urls(content);
    const Json filled = apply_template_content_to_ui(ui, content);
    std::vector<std::string> present;
    testing::collect_strings(filled, present);
    // The search is for whole strings, so a text that was shortened or joined with another on its
    // way into the tree counts as missing.
    for (const auto& s : gen.strings())
      EXPECT_NE(std::find(present.begin(), present.end(), s), present.end()) << s << " is not in the tree";
    // Filling the filled tree again with the same content must change nothing, which shows that
    // the first fill kept the names and structure the second one looks for.
    EXPECT_EQ(apply_template_content_to_ui(filled, content), filled);
  }
  // The skip comes after the loop, so the fill checks run without Python and only the validation
  // is left out. The collected schemas and instances go to the validator in a single call.
  if (!testing::have_python()) {
    GTEST_SKIP() << testing::kPython << " is not installed";
  }
  EXPECT_EQ(testing::check_with_jsonschema(checks), "");
}

}  // namespace
}  // namespace qv::slides
