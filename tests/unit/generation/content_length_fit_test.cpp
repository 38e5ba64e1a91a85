// A slide's content fitted to its layout's limits before any repair call: texts cut at a word,
// their full words kept in the speaker note.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "generation/layouts/content_length_fit.hpp"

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
      {"Pollination", 6, "Pollin"},  // one word longer than the room: cut inside it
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

}  // namespace
}  // namespace qv::generation
