// A slide's content fitted to its layout's limits before any repair call: texts cut at a word,
// their full words kept in the speaker note.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "generation/layouts/content_length_fit.hpp"

#include "ai/json_schema_utils.hpp"
#include "slides/content_field_schema.hpp"

namespace qv::generation {
namespace {

TEST(FitTextAtWord, KeepsWholeWordsAndDropsWhatWouldHangAtTheCut) {
  struct Case {
    const char* text;
    size_t max;
    const char* cut;
  };
  const Case cases[] = {
      {"4,800 hives", 6, "4,800"},
      {"4,800 hives", 11, "4,800 hives"},
      {"Grow the colony, then split", 16, "Grow the colony"},
      {"Grow the colony, then split", 15, "Grow the colony"},
      {"Pollination", 6, "Pollination"},  // one word longer than the room: kept whole, never cut inside
      {"Pollination matters", 6, "Pollination"},
      {"Abeilles d'été et ruches", 14, "Abeilles d'été"},
      {"Bees - the quiet workforce", 7, "Bees"},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_text_at_word(c.text, c.max), c.cut) << c.text;
}

TEST(FitContentLengths, CutsOverlongFieldsAtAnyDepthAndKeepsTheirWordsInTheNote) {
  const Json schema = Json::parse(R"({"type": "object", "properties": {
      "title": {"type": "string", "maxLength": 20},
      "metrics": {"type": "array", "items": {"type": "object", "properties": {
          "value": {"type": "string", "maxLength": 6}, "label": {"type": "string", "maxLength": 30}}}},
      "free": {"type": "string"},
      "__speaker_note__": {"type": "string", "maxLength": 120}}})");
  Json content = Json::parse(R"({"title": "Beekeeping for beginners", "free": "no limit here at all, however long",
      "metrics": [{"value": "4,800 hives", "label": "Hives in the region"}, {"value": "62%", "label": "Honey from spring"}],
      "__speaker_note__": "Open with the regional numbers."})");
  const auto cut = fit_content_lengths(content, schema);
  EXPECT_EQ(cut, (std::vector<std::string>{"Beekeeping for beginners", "4,800 hives"}));
  EXPECT_EQ(content["title"], "Beekeeping for");
  EXPECT_EQ(content["metrics"][0]["value"], "4,800");
  EXPECT_EQ(content["metrics"][1], (Json{{"value", "62%"}, {"label", "Honey from spring"}}));
  EXPECT_EQ(content["free"], "no limit here at all, however long");
  EXPECT_EQ(content["__speaker_note__"], "Open with the regional numbers.\nBeekeeping for beginners\n4,800 hives");

  // The note keeps its own limit: the full texts stay whole, the model's own note gives way.
  Json crowded = {{"title", "Beekeeping for beginners"}, {"__speaker_note__", std::string(115, 'x')}};
  fit_content_lengths(crowded, schema);
  EXPECT_EQ(crowded["__speaker_note__"].get<std::string>().size(), 120u);
  EXPECT_TRUE(crowded["__speaker_note__"].get<std::string>().ends_with("\nBeekeeping for beginners"));

  // Nothing over its limit: nothing changes.
  Json fine = {{"title", "Short"}, {"__speaker_note__", "n"}};
  EXPECT_TRUE(fit_content_lengths(fine, schema).empty());
  EXPECT_EQ(fine, (Json{{"title", "Short"}, {"__speaker_note__", "n"}}));
}

// Fields whose type can go down the scale: what it holds stays whole, a single word its line
// holds at the smallest size too; a longer text is cut at a word to what the smaller type holds.
// The check after fitting takes those limits, and the model never sees them.
TEST(FitContentLengths, KeepsWhatASmallerTypeHoldsAndCutsOnlyBeyondIt) {
  const Json schema = Json::parse(R"({"type": "object", "properties": {
      "value": {"type": "string", "maxLength": 6, "x-fit-max-length": 7, "x-fit-max-word": 22},
      "title": {"type": "string", "maxLength": 20, "x-fit-max-length": 30},
      "__speaker_note__": {"type": "string", "maxLength": 300}}})");
  Json content = Json::parse(R"({"value": "Strategy", "title": "Beekeeping for curious beginners",
      "__speaker_note__": "n"})");
  EXPECT_EQ(fit_content_lengths(content, schema), (std::vector<std::string>{"Beekeeping for curious beginners"}));
  EXPECT_EQ(content["value"], "Strategy");
  EXPECT_EQ(content["title"], "Beekeeping for curious");
  EXPECT_TRUE(ai::get_schema_validation_errors(fitted_limits_schema(schema), content).empty());
  EXPECT_FALSE(ai::get_schema_validation_errors(schema, content).empty()) << "longer than the limits the model reads";

  Json kept = {{"value", "4,800 k"}, {"title", "Beekeeping for beginners"}, {"__speaker_note__", "n"}};
  EXPECT_TRUE(fit_content_lengths(kept, schema).empty());
  EXPECT_EQ(kept["title"], "Beekeeping for beginners");
  // A word longer than any size holds is left whole for the repair.
  Json word = {{"value", std::string(30, 'x')}, {"title", "t"}, {"__speaker_note__", "n"}};
  fit_content_lengths(word, schema);
  EXPECT_EQ(word["value"], std::string(30, 'x'));
  EXPECT_FALSE(ai::get_schema_validation_errors(fitted_limits_schema(schema), word).empty());

  const Json shown = without_fit_annotations(schema);
  EXPECT_EQ(shown["properties"]["value"], Json::parse(R"({"type": "string", "maxLength": 6})"));
  EXPECT_EQ(shown["properties"]["title"], Json::parse(R"({"type": "string", "maxLength": 20})"));
}

// List items and table cells take the same road as texts: what their smaller type holds stays
// whole and passes the check without a repair call; what it cannot hold is cut at a word.
TEST(FitContentLengths, ListItemsAndTableCellsAreFittedBeforeAnyRepair) {
  const Json list = Json::parse(R"({"type":"text-list","size":{"width":1088,"height":500},
      "font":{"size":22,"line_height":1.35},"gap":16,"max_items":6,"min_items":1,"max_item_length":130})");
  Json table = Json::parse(R"({"type":"table","size":{"width":960,"height":400},"max_columns":2,"min_columns":1,
      "max_rows":5,"min_rows":1,"columns":[{"font":{"size":22,"bold":true},"runs":[{"text":"Head"}]}],
      "rows":[[{"font":{"size":20},"runs":[{"text":"a"}]}]]})");
  Json schema = {{"type", "object"},
                 {"properties",
                  {{"points", slides::content_field_schema("points", "0", list)},
                   {"table", slides::content_field_schema("table", "1", table)},
                   {"__speaker_note__", {{"type", "string"}, {"maxLength", 2000}}}}}};
  std::string held = "Bees";  // over 130 characters, within what two steps down hold
  while (held.size() < 190) held += " carry pollen";
  const std::string cell = "Ninety or so characters that one step down the scale holds whole in a cell of this table";
  Json content = {{"points", {"Short", held}},
                  {"table", {{"columns", {"Plan"}}, {"rows", {{cell}}}}},
                  {"__speaker_note__", "n"}};
  EXPECT_FALSE(ai::get_schema_validation_errors(without_fit_annotations(schema), content).empty());
  EXPECT_TRUE(fit_content_lengths(content, schema).empty());
  EXPECT_EQ(content["points"][1], held);
  EXPECT_EQ(content["table"]["rows"][0][0], cell);
  EXPECT_TRUE(ai::get_schema_validation_errors(fitted_limits_schema(schema), content).empty());

  const std::string beyond =
      "Pollination keeps orchards, fields and gardens in fruit all summer long, and the bees of the valley do most of "
      "that work from April to the end of September every year";
  content["table"]["rows"][0][0] = beyond;
  EXPECT_EQ(fit_content_lengths(content, schema), (std::vector<std::string>{beyond}));
  EXPECT_EQ(content["table"]["rows"][0][0],
            "Pollination keeps orchards, fields and gardens in fruit all summer long, and the bees of the valley do most "
            "of that work");
  EXPECT_TRUE(ai::get_schema_validation_errors(fitted_limits_schema(schema), content).empty());
  EXPECT_EQ(content["__speaker_note__"], "n\n" + beyond);
}

}  // namespace
}  // namespace qv::generation
