/*
 * Pins how a layout catalogue renders as Markdown, finds a layout by id, settles its icon weight
 * and is built from a template payload. JSON literals become models through records::parse, or
 * through build_template_layout_model for payloads, and the tests compare whole texts, so spacing
 * and line breaks count. Failed lookups and bad payloads are expected as web::HttpError with a
 * status and a detail. Each test builds its own models, so they share no state and can run in any
 * order.
 */
#include "slides/layout_catalog.hpp"

#include <gtest/gtest.h>

#include "content_test_support.hpp"
#include "core/records/presentation_records.hpp"
#include "web/http_error.hpp"

namespace qv::slides {
namespace {

using testing::J;

PresentationLayoutModel two_entries() {
  return records::parse<PresentationLayoutModel>(J(R"({"name":"tpl","slides":[
      {"id":"title","name":"Title","description":"Opening slide.","json_schema":{"title":"title","x":"é"}},
      {"id":"agenda","name":"Agenda","description":"Topics.","json_schema":{"title":"agenda"}}]})"));
}

TEST(LayoutCatalog, MarkdownText) {
  const auto model = two_entries();
  EXPECT_EQ(model.to_string(),
            "## Presentation Layout\n"
            "\n"
            "### Slide Layout: 0\n"
            "- Name: Title\n"
            "- Description: Opening slide.\n"
            "\n"
            "### Slide Layout: 1\n"
            "- Name: Agenda\n"
            "- Description: Topics.\n"
            "\n");
  // The schema goes on one line with a space after each colon and comma, unlike the compact
  // literals it was parsed from.
  EXPECT_EQ(model.to_string(true),
            "## Presentation Layout\n\n"
            "### Slide Layout: 0\n- Name: Title\n- Description: Opening slide.\n"
            "- Schema: {\"title\": \"title\", \"x\": \"é\"}\n\n"
            "### Slide Layout: 1\n- Name: Agenda\n- Description: Topics.\n"
            "- Schema: {\"title\": \"agenda\"}\n\n");
  // Without a name the schema's title stands in; a missing description reads "None".
  const auto bare = records::parse<PresentationLayoutModel>(
      J(R"({"name":"t","slides":[{"id":"x","name":"","json_schema":{"title":"Hero"}}]})"));
  EXPECT_EQ(bare.to_string(), "## Presentation Layout\n\n### Slide Layout: 0\n- Name: Hero\n- Description: None\n\n");
}

// Without the schema the model still sees how much each layout holds, so that it can pick the
// layout whose room fits a slide's content (six points do not go to a layout for three).
TEST(LayoutCatalog, MarkdownTextSaysHowMuchEachLayoutHolds) {
  // "points" lies one level down, inside "content", and is still reported under its own key. Its 2
  // and 6 give "2-6", while equal bounds of 3 give a plain "3". The metrics items are objects, so
  // the limit of 6 on their inner "value" is not shown.
  const auto model = records::parse<PresentationLayoutModel>(J(R"({"name":"tpl","slides":[
      {"id":"bullets","name":"Bullets","description":"Points.","json_schema":{"type":"object","properties":{
        "title":{"type":"string","maxLength":43},
        "content":{"type":"object","properties":{"points":{"type":"array","minItems":2,"maxItems":6,
          "items":{"type":"string","maxLength":130}}}}}}},
      {"id":"metrics","name":"Metrics","json_schema":{"type":"object","properties":{
        "metrics":{"type":"array","minItems":3,"maxItems":3,"items":{"type":"object","properties":{
          "value":{"type":"string","maxLength":6}}}}}}}]})"));
  EXPECT_EQ(model.to_string(),
            "## Presentation Layout\n\n"
            "### Slide Layout: 0\n- Name: Bullets\n- Description: Points.\n"
            "- Holds: points 2-6 (up to 130 characters each)\n\n"
            "### Slide Layout: 1\n- Name: Metrics\n- Description: None\n- Holds: metrics 3\n\n");
  EXPECT_EQ(model.to_string(true).find("- Holds:"), std::string::npos) << "the schema says it already";
}

TEST(LayoutCatalog, IndexStructureAndIconWeight) {
  const auto model = two_entries();
  EXPECT_EQ(model.get_slide_layout_index("agenda"), 1u);
  // Ids match by exact case: "Agenda" is the name of the entry whose id is "agenda". The try block
  // is used instead of EXPECT_THROW because status and detail are both checked.
  try {
    model.get_slide_layout_index("Agenda");
    ADD_FAILURE() << "found a layout that is not there";
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 404);
    EXPECT_EQ(e.detail, "Slide layout Agenda not found");
  }
  EXPECT_EQ(model.to_presentation_structure().slides, (std::vector<long long>{0, 1}));
  EXPECT_FALSE(model.ordered);

  // `settings` is a run of object members spliced into a catalogue literal; `weight` is expected
  // in both icon fields.
  struct Case {
    const char* settings;
    const char* weight;
  };
  // Traced: "Thin" is lowered to "thin", the unknown "huge" falls back to "bold", the nested
  // settings value "light" beats both outer ones, and without any icon setting the result is
  // "bold".
  for (const Case c : {Case{R"("icon_weight":"Thin")", "thin"}, Case{R"("icon_type":"huge")", "bold"},
                       Case{R"("icon_type":"bold","icon_weight":"thin","settings":{"icon_weight":"light"})", "light"},
                       Case{R"("ordered":true)", "bold"}}) {
    const auto m = records::parse<PresentationLayoutModel>(J(std::string(R"({"name":"t","slides":[],)") + c.settings + "}"));
    EXPECT_EQ(m.icon_type, c.weight) << c.settings;
    EXPECT_EQ(m.icon_weight, c.weight) << c.settings;
  }
  // A stored catalogue reads back as it was written.
  const Json dumped = records::dump(model);
  // Two dumps are compared, so a field lost or altered on the way in or out would show.
  EXPECT_EQ(records::dump(records::parse<PresentationLayoutModel>(dumped)), dumped);
  EXPECT_THROW(records::parse<PresentationLayoutModel>(J(R"({"name":"t","slides":[{"id":"a","json_schema":[]}]})")),
               records::ValidationError);
}

// The three layouts cover the naming cases: an id alone, an id with a name, and neither. "Light"
// is capitalised to show that the icon type is lowered here too.
Json payload() {
  return J(R"({"layouts":[
      {"id":"hero","description":"Big title.","components":[{"id":"c","description":"d","position":{"x":0,"y":0},
        "elements":[{"type":"text","runs":[],"decorative":false,"name":"title","max_length":40,"min_length":1}]}]},
      {"id":"blank","name":"Blank page","description":"Nothing to fill.","components":[]},
      {"description":"No id.","components":[]}],
    "icon_type":"Light","icon_weight":"light","name":"tpl-1","template_id":"tpl-1"})");
}

TEST(TemplateLayoutModel, OneEntryPerLayout) {
  const auto model = build_template_layout_model(payload(), "tpl-1");
  EXPECT_EQ(model.name, "tpl-1");
  EXPECT_EQ(model.icon_type, "light");
  EXPECT_EQ(model.icon_weight, "light");
  ASSERT_EQ(model.slides.size(), 3u);
  EXPECT_EQ(model.slides[0].id, "hero");
  EXPECT_EQ(model.slides[0].name, "hero");  // the schema's title
  EXPECT_EQ(model.slides[0].description, "Big title.");
  // Fields nest by component id and then element name, and the element's max_length of 40 becomes
  // maxLength.
  EXPECT_EQ(model.slides[0].json_schema["properties"]["c"]["properties"]["title"]["maxLength"], 40);
  EXPECT_EQ(model.slides[1].name, "Blank page");
  // A layout without components still gets an entry, whose schema holds just its title and
  // description.
  EXPECT_EQ(model.slides[1].json_schema, J(R"({"title":"blank","description":"Nothing to fill."})"));
  // The missing id is made from the one-based position, so index 2 gives "layout_3", which then
  // serves as the name as well.
  EXPECT_EQ(model.slides[2].id, "layout_3");
  EXPECT_EQ(model.slides[2].name, "layout_3");
  EXPECT_EQ(model.slides[2].description, "No id.");
}

TEST(TemplateLayoutModel, BadPayloadsAreBadRequests) {
  struct Case {
    const char* payload;
    const char* detail;
  };
  // The first three fail while the schema is derived and carry its reason behind a prefix. In the
  // last, 1 and "two" are not objects and do not count as layouts, so it ends like the empty
  // array.
  const Case cases[] = {
      {R"("layouts")", "Invalid template layout JSON: template JSON must be a JSON object"},
      {R"({"layouts":null})", "Invalid template layout JSON: template JSON must contain a layouts array"},
      {R"({"layouts":[{"components":[{"id":"c","elements":null}]}]})",
       "Invalid template layout JSON: component must contain an elements array"},
      {R"({"layouts":[]})", "Template layout JSON must contain at least one layout"},
      {R"({"layouts":[1, "two"]})", "Template layout JSON must contain at least one layout"},
  };
  for (const auto& c : cases) {
    try {
      build_template_layout_model(J(c.payload), "t");
      ADD_FAILURE() << "no error for " << c.payload;
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status, 400) << c.payload;
      EXPECT_EQ(e.detail, c.detail) << c.payload;
    }
  }
}

}  // namespace
}  // namespace qv::slides
