// Component clustering: what the model is asked, the group check, merged ids, and the
// structural de-duplication that joins identical cards whatever their text.
#include "template_creation/clustering/component_clustering.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "scripted_template_model.hpp"
#include "template_creation/clustering/duplicate_signatures.hpp"

namespace qv::template_creation {
namespace {

using test::message_text;
using test::ScriptedAnswer;
using test::ScriptedTemplateModel;

// The defaults matter to the duplicate tests: a changed font size makes a different card, while
// the words, the name and max_length do not. Width and height are fixed at 300 by 40, from which
// the expected content bounds follow.
Json card_text(double x, double y, const std::string& name, const std::string& words, double font_size = 20,
               long long max_length = 40) {
  return Json{{"type", "text"}, {"position", {{"x", x}, {"y", y}}}, {"size", {{"width", 300}, {"height", 40}}},
              {"font", {{"size", font_size}}}, {"runs", {{{"text", words}}}}, {"decorative", false}, {"name", name},
              {"max_length", max_length}, {"min_length", 1}};
}

slides::Component component(const std::string& id, double x, double y, Json elements) {
  return records::parse<slides::Component>(Json{{"id", id}, {"description", "A card with a heading."},
                                                {"position", {{"x", x}, {"y", y}}}, {"elements", std::move(elements)}});
}

// Gives every component a layout of its own, in order, so the index a scripted group uses is the
// component's position in this list.
slides::SlideLayouts layouts_of(const std::vector<slides::Component>& components) {
  slides::SlideLayouts layouts;
  for (size_t i = 0; i < components.size(); ++i) {
    slides::SlideLayout layout;
    layout.id = "layout_" + std::to_string(i);
    layout.description = "One layout per component.";
    layout.components.push_back(components[i]);
    layouts.layouts.push_back(std::move(layout));
  }
  return layouts;
}

// Wraps index lists in the answer shape the model must return: {{0, 1}, {1, 2}} becomes two
// entries under "similar_components", each with its own "indices".
Json groups(Json indices) {
  Json list = Json::array();
  for (auto& g : indices) list.push_back(Json{{"indices", g}});
  return Json{{"similar_components", list}};
}

std::vector<std::string> ids(const slides::MergedComponents& merged) {
  std::vector<std::string> out;
  for (const auto& m : merged.components) out.push_back(m.id);
  return out;
}

TEST(ComponentClustering, FewerThanTwoComponentsNeedNoModel) {
  // The script can only fail, so a call made by mistake would not pass as a grouping. The empty
  // call list at the end confirms that none was made.
  ScriptedTemplateModel model({ScriptedAnswer::failure()});
  EXPECT_TRUE(merge_similar_components(layouts_of({}), model.providers()).components.empty());
  const auto one = merge_similar_components(layouts_of({component("title", 0, 0, {card_text(0, 0, "t", "T")})}), model.providers());
  ASSERT_EQ(one.components.size(), 1u);
  EXPECT_EQ(one.components[0].variants.size(), 1u);
  EXPECT_TRUE(model.calls().empty());
}

TEST(ComponentClustering, GroupsFromTheModelBecomeMergedComponents) {
  // Three components that are no structural duplicates (different element counts and sizes).
  const std::vector<slides::Component> components{
      component("title", 0, 0, {card_text(0, 0, "title", "Title")}),
      component("stats", 0, 100, {card_text(0, 0, "a", "1"), card_text(0, 50, "b", "2")}),
      component("title", 0, 200, {card_text(0, 0, "title", "Other", 20), card_text(400, 0, "c", "x")})};
  // The valid indices are 0 to 2. The first answer names 5, the second puts 1 in two groups, and
  // the third is accepted, so a bad grouping is repaired through the same loop as a bad record.
  ScriptedTemplateModel model({ScriptedAnswer::json(groups({{5}})), ScriptedAnswer::json(groups({{0, 1}, {1, 2}})),
                               ScriptedAnswer::json(groups({{2, 0}}))});
  const auto merged = merge_similar_components(layouts_of(components), model.providers());
  ASSERT_EQ(model.calls().size(), 3u);
  EXPECT_NE(message_text(model.calls()[1].messages.back()).find("similar component index 5 is outside the available range"),
            std::string::npos);
  EXPECT_NE(message_text(model.calls()[2].messages.back()).find("component index 1 appears in more than one similarity group"),
            std::string::npos);
  // The group {2, 0} takes the place of its lowest index, and component 1, which no group names,
  // stays as a component of its own.
  EXPECT_EQ(ids(merged), (std::vector<std::string>{"title", "stats"}));
  ASSERT_EQ(merged.components[0].variants.size(), 2u);
  // The variants follow source order, not the order in the answer: component 2, placed at y 200,
  // comes second although the model listed it first.
  EXPECT_EQ(merged.components[0].variants[1].position.y.value(), 200);

  // The model saw summaries only.
  const Json summaries = Json::parse(message_text(model.calls()[0].messages[1]))["components"];
  ASSERT_EQ(summaries.size(), 3u);
  EXPECT_EQ(summaries[1]["element_hierarchy"], Json::array({"text", "text"}));
  // Two texts of 300 by 40 start at y 0 and y 50, so the width is 300 and the height is 50 + 40 =
  // 90.
  EXPECT_EQ(summaries[1]["content_bounds"], Json({{"width", 300.0}, {"height", 90.0}}));
  EXPECT_FALSE(summaries[1]["editable_schema"].is_null());
  EXPECT_EQ(model.calls()[0].response_name, "SimilarComponentsResponse");
}

TEST(ComponentClustering, MergedIdsAreMadeUnique) {
  // The set is shared by all the calls: each one records the id it returns, which is why the same
  // name gets a new suffix every time.
  std::set<std::string> used;
  const std::string long_id(80, 'a');
  EXPECT_EQ(unique_merged_component_id("title", used), "title");
  EXPECT_EQ(unique_merged_component_id("title", used), "title_2");
  EXPECT_EQ(unique_merged_component_id("title", used), "title_3");
  EXPECT_EQ(unique_merged_component_id(long_id, used), long_id);
  // An id may have 80 characters. The suffix must fit within that, so the base is cut to 78 before
  // "_2" is added; appending to the full name would give 82.
  EXPECT_EQ(unique_merged_component_id(long_id, used), std::string(78, 'a') + "_2");
}

TEST(DuplicateSignatures, SnapGeometryAndIgnoreContent) {
  // On an axis of 1000, values snap to the nearest multiple of 5: 101 and 102 go down to 100, and
  // 103 goes up to 105. Small drawing differences thus do not separate two cards.
  EXPECT_EQ(axis_signature(101, 1000), axis_signature(102, 1000));
  EXPECT_EQ(axis_signature(102, 1000), Json(100));
  EXPECT_EQ(axis_signature(103, 1000), Json(105));
  // With no axis length to scale by, the value is rounded to one decimal instead of snapped.
  EXPECT_EQ(axis_signature(12.34, std::nullopt), Json(12.3));
  // The ratio is kept as a whole percentage: 400 / 300 = 1.333, which gives 133.
  EXPECT_EQ(aspect_signature(ContentSize{400, 300}), Json(133));
  EXPECT_EQ(normalize_signature_value(2), normalize_signature_value(2.0));

  struct Case {
    const char* name;
    slides::Component other;
    bool same;
  };
  const auto card = component("card", 0, 0, {card_text(0, 0, "heading", "Hello")});
  // The first case changes the id, the place, the element name, the words and the limit (90
  // against 40) and still matches. The second changes nothing but the font size, 20 to 28, and
  // does not.
  const Case cases[] = {
      {"other text, name, limit and place", component("tile", 500, 300, {card_text(0, 0, "caption", "Bye", 20, 90)}), true},
      {"another font size", component("card", 0, 0, {card_text(0, 0, "heading", "Hello", 28)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(component_duplicate_signature(card) == component_duplicate_signature(c.other), c.same);
  }

  const Json table = Json{{"type", "table"}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 400}, {"height", 200}}},
                          {"decorative", false}, {"name", "t"},
                          {"columns", {{{"runs", {{{"text", "A"}}}}, {"color", {{"color", "#FFFFFF"}}}}}},
                          {"rows", Json::array()}, {"max_columns", 1}, {"min_columns", 1}, {"max_rows", 0}, {"min_rows", 0}};
  // Two copies with one change each: the cell's words are content and leave the signature equal,
  // whereas the cell's fill is part of the look and alters it.
  Json other_text = table;
  other_text["columns"][0]["runs"][0]["text"] = "B";
  Json other_fill = table;
  other_fill["columns"][0]["color"]["color"] = "#000000";
  EXPECT_EQ(element_duplicate_signature(table, std::nullopt), element_duplicate_signature(other_text, std::nullopt));
  EXPECT_NE(element_duplicate_signature(table, std::nullopt), element_duplicate_signature(other_fill, std::nullopt));
}

TEST(DuplicateSignatures, StructuralDuplicatesJoinTransitively) {
  // A and C are the same card; B shares a variant with C only. All end up with A.
  const auto card = [](const std::string& id, const std::string& words) {
    return component(id, 0, 0, {card_text(0, 0, "heading", words)});
  };
  // Has two texts, so it never matches the single-text card by itself.
  const auto wide = component("wide", 0, 0, {card_text(0, 0, "h", "x"), card_text(400, 0, "i", "y")});
  slides::MergedComponents merged;
  merged.components.push_back({"a", "First card.", {card("a", "One")}});
  // This entry is the bridge: its card matches a's, and its wide variant matches c's. As a and c
  // share nothing directly, comparing pairs once without following the links would leave c apart.
  merged.components.push_back({"b", "Second card.", {wide, card("b", "Two")}});
  merged.components.push_back({"c", "Third card.", {wide}});
  // The same shape as the card but with font size 40 instead of 20, so it must stay separate.
  merged.components.push_back({"d", "Unrelated.", {component("d", 0, 0, {card_text(0, 0, "x", "z", 40)})}});
  const auto deduplicated = deduplicate_merged_components(merged);
  EXPECT_EQ(ids(deduplicated), (std::vector<std::string>{"a", "d"}));
  // Joining keeps every variant, including those that match: 1 + 2 + 1 = 4. The first entry also
  // keeps its id and description for the whole group.
  ASSERT_EQ(deduplicated.components[0].variants.size(), 4u) << "a's own variant, then b's two, then c's";
  EXPECT_EQ(deduplicated.components[0].description, "First card.");
  EXPECT_EQ(deduplicated.components[0].variants[1].id, "wide");
}

}  // namespace
}  // namespace qv::template_creation
