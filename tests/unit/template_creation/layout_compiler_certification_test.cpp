/*
 * Checks the final gate that a compiled layout must pass and the swap of content images for
 * placeholders. Small builders make valid JSON parts, a test spoils one detail, and the part is
 * wrapped by component and layout_of before it is certified. Certification either returns quietly
 * or throws at the first broken rule, so the outcome is one string and the order of the rules can
 * be tested as well. Both JSON layouts and parsed records are certified.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layout_compiler_fixture.hpp"
#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/compiler/content_image_placeholders.hpp"
#include "template_creation/compiler/layout_certification.hpp"

namespace qv::template_creation {
namespace {

using namespace compiler_fixture;

Json layout_of(const Json& components) {
  return {{"id", "certified"}, {"description", "A layout under certification"}, {"components", components}};
}

// The position defaults to the origin, so only tests about a component's position need to pass
// one.
Json component(const std::string& id, const Json& elements, const Json& position = {{"x", 0}, {"y", 0}}) {
  return {{"id", id}, {"description", "A component"}, {"position", position}, {"elements", elements}};
}

// The certifier returns nothing on success, so a fixed word stands for it and the table can
// compare one string in both cases.
std::string certification_outcome(const Json& layout) {
  try {
    certify_compiled_layout(layout);
    return "certified";
  } catch (const TemplateGeometryError& e) {
    return e.what();
  }
}

// Works on its own copy, so a shared element such as title stays intact between rows. The update
// is shallow: a new "size" replaces the old object whole, so passing just a width removes the
// height.
Json with(Json element, const Json& changes) {
  element.update(changes);
  return element;
}

Json cell(const std::string& words) { return {{"runs", Json::array({{{"text", words}}})}}; }

// Declares two columns and between 1 and 4 rows. The caller supplies the rows, so a row of one
// cell is enough to break the column rule.
Json table(const Json& rows) {
  return with({{"type", "table"},
               {"decorative", false},
               {"name", "figures"},
               {"columns", Json::array({cell("A"), cell("B")})},
               {"rows", rows},
               {"min_columns", 2},
               {"max_columns", 2},
               {"min_rows", 1},
               {"max_rows", 4}},
              box(0, 0, 400, 200));
}

// Has three categories, so a series is sound with three values and faulty with two.
Json chart(const Json& series) {
  return with({{"type", "chart"},
               {"chart_type", "bar"},
               {"decorative", false},
               {"name", "sales"},
               {"categories", Json::array({"Q1", "Q2", "Q3"})},
               {"series", series}},
              box(0, 0, 400, 300));
}

// Builds a flex or grid whose child count and limits are set separately, so that they can
// contradict each other.
Json flexible_region(const std::string& type, size_t children, long long min_children, long long max_children,
              const Json& extra = Json::object()) {
  Json list = Json::array();
  for (size_t i = 0; i < children; ++i) list.push_back(text(0, 0, 100, 20, "item"));
  Json node = {{"type", type},
               {"name", "items"},
               {"children", list},
               {"min_children", min_children},
               {"max_children", max_children}};
  if (type == "flex") node["direction"] = "row";
  if (type == "grid") node["columns"] = 2;
  // Applied last so that extra can override the defaults, for example columns 2 with columns 0.
  node.update(extra);
  return node;
}

TEST(CertifyCompiledLayout, FirstBrokenRuleNamesTheFault) {
  // JSON text cannot express infinity or NaN, so these go into the trees as doubles.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Json title = text(10, 10, 300, 40, "title");
  const Json decorative_logo = image(0, 0, 80, 80, "logo", true);
  struct Case {
    const char* label;
    Json components;
    std::string outcome;
  };
  // Each faulty row breaks a rule and expects its exact message. The sound grid has 3 children in
  // 2 columns by 2 rows, 4 cells; with one row there are 2 cells for 3 children. A bad position is
  // reported with the component's id, a bad element position by field name. A text named with two
  // spaces counts as unnamed, so its component has no content schema. The last row has both a
  // blank name and a zero width, and the size is reported, which fixes the order of the checks.
  const std::vector<Case> cases = {
      {"a sound layout",
       Json::array({component("hero", Json::array({title, table(Json::array({Json::array({cell("1"), cell("2")})})),
                                                   flexible_region("grid", 3, 2, 4, {{"rows", 2}})}))}),
       "certified"},
      {"a purely decorative component needs no schema",
       Json::array({component("logo", Json::array({decorative_logo}))}), "certified"},
      {"no component", Json::array(), "compiled layout must contain at least one component"},
      {"a component without elements",
       Json::array({component("hero", Json::array({title})), component("empty", Json::array())}),
       "component empty is empty"},
      {"a position that is not a number",
       Json::array({component("hero", Json::array({title}), {{"x", nan}, {"y", 0}})}),
       "component hero has non-finite position"},
      {"an element position given as text",
       Json::array({component("hero", Json::array({with(title, {{"position", {{"x", "10"}, {"y", 0}}}})}))}),
       "position must contain only numbers"},
      {"an infinite size",
       Json::array({component("hero", Json::array({with(title, {{"size", {{"width", inf}, {"height", 40}}}})}))}),
       "size must contain only finite numbers"},
      {"a zero width",
       Json::array({component("hero", Json::array({with(title, {{"size", {{"width", 0}, {"height", 40}}}})}))}),
       "element sizes must be positive"},
      {"a missing height counts as zero",
       Json::array({component("hero", Json::array({with(title, {{"size", {{"width", 300}}}})}))}),
       "element sizes must be positive"},
      {"a minimum above its maximum",
       Json::array({component("hero", Json::array({with(title, {{"min_length", 30}, {"max_length", 20}})}))}),
       "invalid schema limits min_length/max_length"},
      {"a negative limit",
       Json::array({component("hero", Json::array({with(table(Json::array()), {{"min_rows", -1}})}))}),
       "invalid schema limits min_rows/max_rows"},
      {"a short table row",
       Json::array({component("hero", Json::array({table(Json::array({Json::array({cell("1")})}))}))}),
       "table rows must match the declared column count"},
      {"a series short of the categories",
       Json::array({component(
           "hero", Json::array({chart(Json::array({{{"name", "2025"}, {"values", Json::array({1, 2})}}}))}))}),
       "chart series values must match categories"},
      {"more flex children than allowed", Json::array({component("hero", Json::array({flexible_region("flex", 3, 1, 2)}))}),
       "flexible child count must fit its declared limits"},
      {"missing child limits count as zero", Json::array({component("hero", Json::array({[] {
                                                                      Json node = flexible_region("flex", 1, 0, 0);
                                                                      // With the maximum gone it is read as 0, so the one
                                                                      // child is already too many. Reading it as unlimited
                                                                      // would let this node pass.
                                                                      node.erase("max_children");
                                                                      return node;
                                                                    }()}))}),
       "flexible child count must fit its declared limits"},
      {"a grid without columns",
       Json::array({component("hero", Json::array({flexible_region("grid", 2, 1, 2, {{"columns", 0}})}))}),
       "grid dimensions must be positive"},
      {"a grid with zero rows",
       Json::array({component("hero", Json::array({flexible_region("grid", 2, 1, 2, {{"rows", 0}})}))}),
       "grid dimensions must be positive"},
      {"a grid too small for its children",
       Json::array({component("hero", Json::array({flexible_region("grid", 3, 1, 3, {{"rows", 1}})}))}),
       "grid dimensions cannot contain all children"},
      {"a fault deep inside a tree",
       Json::array({component(
           "hero",
           Json::array({{{"type", "group"},
                         {"name", "frame"},
                         {"children",
                          Json::array({{{"type", "container"},
                                        {"child", with(title, {{"size", {{"width", 10}, {"height", -1}}}})}}})}}}))}),
       "element sizes must be positive"},
      {"an editable text without a name",
       Json::array({component("hero", Json::array({with(title, {{"name", "  "}})}))}),
       "component hero has editable elements but no content schema"},
      {"the trees are checked before the schema",
       Json::array(
           {component("hero", Json::array({with(title, {{"name", ""}, {"size", {{"width", 0}, {"height", 4}}}})}))}),
       "element sizes must be positive"},
  };
  // The label is printed on failure, because many rows share the same message.
  for (const auto& c : cases) EXPECT_EQ(certification_outcome(layout_of(c.components)), c.outcome) << c.label;
}

TEST(CertifyCompiledLayout, ChecksTheRecordInItsStoredForm) {
  // Goes through the typed record instead of JSON. The layout is first certified as it stands, so
  // the later error can come only from the changed position.
  auto layout = records::parse<slides::SlideLayout>(
      layout_of(Json::array({component("hero", Json::array({text(0, 0, 100, 20, "title")}))})));
  EXPECT_NO_THROW(certify_compiled_layout(layout));
  // Set on the record after parsing, which shows that a value changed in memory is checked too.
  layout.components[0].position.y = slides::Number(std::numeric_limits<double>::infinity());
  EXPECT_THROW(certify_compiled_layout(layout), TemplateGeometryError);
}

TEST(ReplaceContentImageUrls, EditableImagesShowPlaceholdersAndDecorativeOnesKeepTheirData) {
  // The last two arguments mark an image as decorative and as an icon. Here it is an editable
  // icon, which gets a different placeholder from a photo.
  const Json icon = image(0, 0, 40, 40, "feature_icon", false, true);
  const Json photo = image(50, 0, 200, 120, "photo");
  const Json logo = image(300, 0, 80, 40, "logo", true);
  // Puts an image below a group and a container, so the replacement has to descend through both
  // "children" and "child" to reach it.
  const Json nested_photo = {
      {"type", "group"},
      {"name", "card"},
      {"children", Json::array({{{"type", "container"}, {"child", image(0, 0, 50, 50, "thumb")}}})}};
  const auto layout = records::parse<slides::SlideLayout>(
      layout_of(Json::array({component("hero", Json::array({icon, photo, logo, nested_photo}))})));
  // Reads the result back as JSON, so the checks see the values in the form in which they are
  // stored.
  const Json replaced = stored(replace_content_image_urls(layout));
  const Json& elements = replaced["components"][0]["elements"];
  EXPECT_EQ(elements[0]["data"], "/static/icons/placeholder.svg");
  EXPECT_EQ(elements[0]["fit"], "contain") << "an icon keeps its fit";
  // An editable photo gets the general placeholder, and its fit is "cover" afterwards.
  EXPECT_EQ(elements[1]["data"], "/static/images/replaceable_template_image.png");
  EXPECT_EQ(elements[1]["fit"], "cover");
  // Decorative images belong to the design and not to the content, so both address and fit stay as
  // they were.
  EXPECT_EQ(elements[2]["data"], "https://example.test/logo.png");
  EXPECT_EQ(elements[2]["fit"], "contain");
  // The image two levels down is treated like the photo at the top level.
  EXPECT_EQ(elements[3]["children"][0]["child"]["data"], "/static/images/replaceable_template_image.png");
  EXPECT_EQ(stored(layout)["components"][0]["elements"][1]["data"], "https://example.test/photo.png")
      << "the input layout is not changed";
}

}  // namespace
}  // namespace qv::template_creation
