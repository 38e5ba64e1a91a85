/*
 * Checks that slide text stored in two forms, a plain string and a list of formatted runs, is
 * brought into agreement. The sync edits the tree in place and descends through components, groups
 * and tables; for table cells it builds run objects out of many loose shapes. The last test covers
 * the rule that reduces any such value to a string.
 */
#include <gtest/gtest.h>

#include "chat/deck_store/ui_text_sync.hpp"
#include "chat_test_support.hpp"
#include "util/concat.hpp"

namespace qv::chat {
namespace {

using testing::J;

TEST(DeckStoreTextSync, TextElementsKeepTextAndRunsInStep) {
  Json tree = J(R"({"components": [{"id": "c", "elements": [
      {"type": "text", "text": "old", "runs": [{"text": "Hello ", "font": {"bold": true}}, {"text": "world"}]},
      {"type": "text", "text": "stale", "runs": [{"text": "E = "}, {"type": "latex", "latex": "mc^2"}]},
      {"type": "text", "text": "Only text"},
      {"type": "text", "runs": []},
      {"type": "group", "children": [{"type": "text", "text": "nested"}]}]}]})");
  sync_ui_text_fields(tree);
  const Json& e = tree["components"][0]["elements"];
  // Runs win over a differing text: "Hello " and "world" are joined and replace "old".
  EXPECT_EQ(e[0]["text"], "Hello world");
  // A formula run has no plain text form, so the outdated string is removed instead of being
  // rebuilt.
  EXPECT_FALSE(e[1].contains("text"));
  EXPECT_EQ(e[1]["runs"].size(), 2u);
  EXPECT_EQ(e[2]["runs"], J(R"([{"text": "Only text"}])"));
  // With neither text nor runs to copy from, the element stays unchanged.
  EXPECT_EQ(e[3], J(R"({"type": "text", "runs": []})"));
  EXPECT_EQ(e[4]["children"][0]["runs"], J(R"([{"text": "nested"}])"));
}

TEST(DeckStoreTextSync, TableCellsBecomeRunObjects) {
  Json table = J(R"({"type": "table", "font": {"size": 14},
      "headers": ["Q1", 5, true, null, 2.5, ["a", {"text": "b"}]],
      "rows": [
        [{"text": "**Bold** rest"},
         {"runs": [{"content": "From content"}], "font": {"size": 20}},
         {"runs": [{"type": "latex", "value": "$$x^2$$", "text": "drop"}]},
         {"runs": [{"text": ""}], "label": "From label"},
         {"runs": ["plain"], "font": {"color": "#111111"}},
         {"runs": [{"text": ""}]},
         {"value": {"runs": [{"text": "inner"}]}}],
        "not a row"]})");
  // The sync also accepts a bare table element, without components around it.
  sync_ui_text_fields(table);

  // Puts a bar after each run so that run boundaries show: two runs "a" and "b" give "a|b|", one
  // run "ab" gives "ab|". A run without text shows its latex in angle brackets.
  auto texts = [](const Json& cell) {
    std::string out;
    for (const auto& run : cell["runs"]) out += run.value("text", util::concat("<", run.value("latex", std::string()), ">")) + "|";
    return out;
  };
  // Header cells are read from `headers` and written to `columns`; `headers` stays as it was.
  ASSERT_TRUE(table["columns"].is_array());
  ASSERT_EQ(table["columns"].size(), 6u);
  EXPECT_EQ(texts(table["columns"][0]), "Q1|");
  EXPECT_EQ(texts(table["columns"][1]), "5|");
  EXPECT_EQ(texts(table["columns"][2]), "True|");
  EXPECT_EQ(texts(table["columns"][4]), "2.5|");
  // A list in a cell is joined into a single run, not one run per entry.
  EXPECT_EQ(texts(table["columns"][5]), "ab|");
  EXPECT_EQ(table["columns"][0]["runs"][0]["font"], J(R"({"size": 14})"));  // the table font
  EXPECT_EQ(table["headers"][0], "Q1");

  const Json& row = table["rows"][0];
  // Markdown bold is read when runs are rebuilt from a cell's text.
  EXPECT_EQ(texts(row[0]), "Bold| rest|");
  // The bold mark splits the string into two runs; the cell's own text keeps its asterisks.
  EXPECT_EQ(row[0]["runs"][0]["font"]["bold"], true);
  EXPECT_EQ(row[0]["text"], "**Bold** rest");
  EXPECT_EQ(texts(row[1]), "From content|");
  // The formula is taken from value without its dollar signs, and the stray text key is dropped.
  EXPECT_EQ(row[2]["runs"][0], J(R"({"type": "latex", "value": "$$x^2$$", "latex": "x^2"})"));
  // Runs without text give way to the cell's own text, keeping their formatting.
  EXPECT_EQ(texts(row[3]), "From label|");
  // The cell's font replaces the table font as a whole; the table's size of 14 is not merged in.
  EXPECT_EQ(row[4]["runs"], J(R"([{"text": "plain", "font": {"color": "#111111"}}])"));
  // With no other text to fall back on, the one empty run stays, so the cell still has a run.
  EXPECT_EQ(texts(row[5]), "|");
  EXPECT_EQ(texts(row[6]), "inner|");
  EXPECT_EQ(table["rows"][1], "not a row");
}

// Booleans are capitalised, 1.0 keeps its decimal and null adds nothing. In an object, runs come
// before text unless they are empty, and latex comes before content. A formula is wrapped in tags
// when it is a run, but not when it is the object's own latex key.
TEST(DeckStoreTextSync, TextValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", ""},
      {R"("x")", "x"},
      {"3", "3"},
      {"1.0", "1.0"},
      {"false", "False"},
      {R"(["a", 1, null])", "a1"},
      {R"({"runs": [{"text": "r"}, {"type": "latex", "latex": "y"}], "text": "t"})", "r<latex>y</latex>"},
      {R"({"runs": [{"text": ""}], "text": "t"})", "t"},
      {R"({"latex": "z", "content": "c"})", "z"},
      {R"({"data": 4})", "4"},
      {R"({"other": 4})", ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(ui_text_value(J(value)), expected) << value;
}

}  // namespace
}  // namespace qv::chat
