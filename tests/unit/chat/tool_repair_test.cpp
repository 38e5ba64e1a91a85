// Argument reading, repair and recovery hints of the chat tools: what a nearly right model call
// turns into, without a deck.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/tools/tool_arg_repair.hpp"
#include "chat/tools/tool_json_reading.hpp"
#include "chat/tools/tool_recovery.hpp"
#include "chat/tools/user_message_data.hpp"
#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;

// Leaving out the assets stands for a turn in which nothing was generated, so an image repair has
// no URL to draw on.
ToolTurnState turn_with(std::string message, std::vector<GeneratedAsset> assets = {}) {
  return ToolTurnState{std::move(message), std::move(assets)};
}

// Each text holds one JSON value, and the reader has to find it whatever surrounds it: blanks, a
// fence with either language tag, a sentence on both sides, or a trailing comma inside the object.
TEST(ToolArgumentReading, CandidatesFindJsonInFencesAndProse) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"(  {"a": 1}  )", R"({"a": 1})"},
      {"```json\n{\"a\": [1, 2]}\n```", R"({"a": [1, 2]})"},
      {"```JavaScript\n{\"a\": true}\n```", R"({"a": true})"},
      {R"(Here you go: {"index": 2} as asked)", R"({"index": 2})"},
      {R"(values: [1, 2, 3] end)", R"([1, 2, 3])"},
      {R"({"a": 1,})", R"({"a": 1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(loads_jsonish(c.text), J(c.expected)) << c.text;
}

TEST(ToolArgumentReading, FailuresNameJsonAndObjectFormIsQuiet) {
  // The try block is used so that the message can be checked as well as the type. FAIL() leaves
  // the test at once if nothing is thrown, so a silent success cannot pass.
  try {
    loads_jsonish("   ");
    FAIL() << "a blank text read";
  } catch (const records::ValueError& e) {
    EXPECT_STREQ(e.what(), "JSON value is empty.");
  }
  try {
    loads_jsonish("this is {not json");
    FAIL() << "prose read";
  } catch (const records::ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("JSON"), std::string::npos) << e.what();
  }
  // An array is readable JSON but not an object, so the object form gives an empty result for it,
  // just as it does for unreadable text, where loads_jsonish would throw.
  EXPECT_FALSE(loads_jsonish_object("[1, 2]"));
  EXPECT_FALSE(loads_jsonish_object("nope"));
  EXPECT_EQ(parse_json_object_field(J(R"({"x": 1})")), J(R"({"x": 1})"));
  // This argument is a JSON string whose content happens to be an object, unlike the line above,
  // which passes the object itself. Both must give the same object, while blank text and a number
  // give an empty result.
  EXPECT_EQ(parse_json_object_field(Json("{\"x\":1}")), J(R"({"x": 1})"));
  EXPECT_FALSE(parse_json_object_field(Json("  ")));
  EXPECT_FALSE(parse_json_object_field(Json(3)));
}

TEST(ToolArgumentReading, NullTextsBecomeNullAtAnyDepthAndEquivalenceIgnoresKeyOrder) {
  // Blanks around the word and its case are ignored, so " NULL " and "Null" both become null. The
  // whole text has to match, which is why "nullish" stays.
  EXPECT_EQ(null_texts_to_null(J(R"({"a": " NULL ", "b": ["null", "x", {"c": "Null"}], "d": "nullish"})")),
            J(R"({"a": null, "b": [null, "x", {"c": null}], "d": "nullish"})"));
  EXPECT_TRUE(args_equivalent(J(R"({"a": 1, "b": {"c": 2, "d": 3}})"), J(R"({"b": {"d": 3, "c": 2}, "a": 1})")));
  // The comparison is stricter than the == of the JSON library, which calls the integer 1 and the
  // real 1.0 equal. Here a different number type makes the arguments different, as does text
  // against number.
  EXPECT_FALSE(args_equivalent(J(R"({"a": 1})"), J(R"({"a": 1.0})")));
  EXPECT_FALSE(args_equivalent(J(R"({"a": "1"})"), J(R"({"a": 1})")));
}

TEST(ToolArgumentRepair, JsonTextFields) {
  // An object where JSON text belongs is written out; compact or fenced text is rewritten in the
  // canonical form; text already canonical, prose and other tools stay as they are.
  struct Case {
    const char* tool;
    const char* arguments;
    const char* expected;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"addElement", R"({"index": 0, "element": {"type": "text", "text": "Hé"}})",
       R"({"index": 0, "element": "{\"type\": \"text\", \"text\": \"Hé\"}"})",
       {"Converted element from object to JSON string."}},
      {"updateComponent", R"({"component": "{\"id\":\"a\",\"elements\":[]}"})",
       R"({"component": "{\"id\": \"a\", \"elements\": []}"})", {"Repaired JSON string field component."}},
      {"saveSlide", R"({"content": "```json\n{\"title\": \"T\"}\n```"})", R"({"content": "{\"title\": \"T\"}"})",
       {"Repaired JSON string field content."}},
      {"saveSlide", R"({"content": "{\"title\": \"T\"}"})", R"({"content": "{\"title\": \"T\"}"})", {}},
      {"saveSlide", R"({"content": "just words"})", R"({"content": "just words"})", {}},
      {"saveSlide", R"({"content": null})", R"({"content": null})", {}},
      {"searchSlide", R"({"query": {"a": 1}})", R"({"query": {"a": 1}})", {}},
  };
  for (const auto& c : cases) {
    const auto repaired = repair_tool_args(c.tool, J(c.arguments), turn_with(""));
    EXPECT_EQ(repaired.arguments, J(c.expected)) << c.tool << " " << c.arguments;
    // The whole list is compared, so a case that expects no notes also proves that the repair did
    // not count the field as changed.
    EXPECT_EQ(repaired.notes, c.notes) << c.tool << " " << c.arguments;
  }
}

TEST(ToolArgumentRepair, ChartDataFromTheUserMessage) {
  // Two repairs run on one field: the object becomes text, then the chart is filled in, and the
  // notes keep that order. The 2 in the UI context line must not become a chart row; only the
  // three pairs after "User message:" do.
  const auto repaired = repair_tool_args(
      "addElement", J(R"({"index": 1, "element": {"type": "chart", "name": "c"}})"),
      turn_with("UI context: slide 2 selected\nUser message: Apples 10, Oranges 20 and Pears 5"));
  // The repaired element is a string, so it has to be parsed again before its fields can be
  // compared.
  const Json element = Json::parse(repaired.arguments["element"].get<std::string>());
  // Each pair is used three times: "Apples 10" gives the first category, the first series value
  // and the first data entry. The message names no title, so "Chart" serves as both title and
  // series name. The fields the model did send, type and name, are kept.
  EXPECT_EQ(element, J(R"({"type": "chart", "name": "c", "chart_type": "bar", "title": "Chart",
      "categories": ["Apples", "Oranges", "Pears"], "series": [{"name": "Chart", "values": [10, 20, 5]}],
      "data": [{"label": "Apples", "value": 10}, {"label": "Oranges", "value": 20}, {"label": "Pears", "value": 5}]})"));
  // ASSERT stops the test here if the size is wrong, because the next lines index into the list.
  ASSERT_EQ(repaired.notes.size(), 2u);
  EXPECT_EQ(repaired.notes[0], "Converted element from object to JSON string.");
  EXPECT_EQ(repaired.notes[1], "Filled missing chart categories and series.values from the latest user message.");

  // A chart with its own numbers, or a message with a single pair, is left alone.
  const auto explicit_chart = repair_tool_args(
      "addElement", J(R"({"element": "{\"type\": \"chart\", \"series\": [{\"name\": \"s\", \"values\": [1]}]}"})"),
      turn_with("Apples 10, Oranges 20"));
  // The element is already canonical text, so there is no formatting note either, and an empty
  // list means that nothing was touched.
  EXPECT_TRUE(explicit_chart.notes.empty());
  const auto one_pair = repair_tool_args("addElement", J(R"({"element": "{\"type\": \"chart\"}"})"),
                                         turn_with("make a chart of Apples 10"));
  EXPECT_TRUE(one_pair.notes.empty());
}

TEST(ToolArgumentRepair, ChartRowsAndTitles) {
  std::string thirteen;
  // Builds "ItemA 1, ItemB 2, " and so on up to "ItemM 13, ", one pair more than the limit of
  // twelve. The rows are taken from the front, so the last one kept is the twelfth, ItemL.
  for (int i = 0; i < 13; ++i) thirteen += "Item" + std::string(1, static_cast<char>('A' + i)) + " " + std::to_string(i + 1) + ", ";
  const auto rows = chart_rows_from_message(thirteen);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows.back().label, "ItemL");

  // A colon, an equals sign or the word "has" may stand between label and number. The leading
  // "the" is dropped and labels are capitalised. "south 9" repeats a label already seen, so the
  // first value, -2, stays, and "bar chart 4" describes the chart and gives no row.
  const auto mixed = chart_rows_from_message("the north: 1.5; South = -2\nsouth 9 | east has 3 and bar chart 4");
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0].label, "North");
  // The value is a variant, and std::get throws if the other type is held, so these lines also
  // check that 1.5 is kept as a real number and -2 as an integer.
  EXPECT_EQ(std::get<double>(mixed[0].value), 1.5);
  EXPECT_EQ(mixed[1].label, "South");
  EXPECT_EQ(std::get<long long>(mixed[1].value), -2);
  EXPECT_EQ(mixed[2].label, "East");
  EXPECT_TRUE(chart_rows_from_message("only 1").empty());

  // The four messages cover the ways to a title: quoted text after "titled", the noun after
  // "number of", the noun before "numbers", and the fallback "Chart" when only pairs are given.
  EXPECT_EQ(chart_title_from_message("a bar chart titled 'Fruit sales' with Apples 1, Pears 2"), "Fruit sales");
  EXPECT_EQ(chart_title_from_message("show the number of visitors by month"), "Visitors");
  EXPECT_EQ(chart_title_from_message("Quarterly revenue numbers"), "Revenue");
  EXPECT_EQ(chart_title_from_message("Apples 1, Pears 2"), "Chart");
}

TEST(ToolArgumentRepair, TableDataFromTheUserMessage) {
  // With markers, the headers run up to "data:", rows are split at semicolons and cells at commas.
  // "West, 1, 2" has three cells for two headers and is left out. Cells stay text, so 30 is "30".
  const auto marker = table_from_message("Add a table with headers Region, Sales data: North, 30; South, 40; West, 1, 2");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->headers, (std::vector<std::string>{"Region", "Sales"}));
  EXPECT_EQ(marker->rows, (std::vector<std::vector<std::string>>{{"North", "30"}, {"South", "40"}}));

  // Without markers, the first line gives the headers and each later line a row.
  const auto list = table_from_message("Name, Age\nMarel, 30\nDovin, 33");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->headers, (std::vector<std::string>{"Name", "Age"}));
  EXPECT_EQ(list->rows.size(), 2u);
  EXPECT_FALSE(table_from_message("make the title red"));

  const auto repaired = repair_tool_args("addComponent",
                                         J(R"({"component": "{\"id\": \"t\", \"elements\": [{\"type\": \"table\"}]}"})"),
                                         turn_with("Name, Age\nMarel, 30\nDovin, 33"));
  const Json component = Json::parse(repaired.arguments["component"].get<std::string>());
  // The limits follow from the data read: two columns and two rows give both maxima as 2, while
  // both minima are 1.
  EXPECT_EQ(component["elements"][0], J(R"({"type": "table", "columns": ["Name", "Age"],
      "rows": [["Marel", "30"], ["Dovin", "33"]], "min_columns": 1, "max_columns": 2, "min_rows": 1, "max_rows": 2})"));
  EXPECT_EQ(repaired.notes, (std::vector<std::string>{"Filled missing table headers/columns and rows from the latest user message."}));
}

TEST(ToolArgumentRepair, ImageDataFromTheTurnsAssets) {
  // One asset of each kind, so the test can tell whether an element gets the one that fits it. The
  // blanks around "a lake" must be gone once it is used as a prompt.
  const std::vector<GeneratedAsset> assets{{"icon", "rocket", "/app_data/icons/rocket.svg"},
                                           {"image", " a lake ", "/app_data/images/lake.png"}};
  const auto repaired = repair_tool_args(
      "addComponent",
      J(R"({"component": {"id": "c", "elements": [{"type": "image", "is_icon": true}, {"type": "image"},
                                                 {"type": "image", "data": "/static/images/kept.png"}]}})"),
      turn_with("add pictures", assets));
  const Json elements = Json::parse(repaired.arguments["component"].get<std::string>())["elements"];
  // The element marked as an icon takes the icon asset. The next one has no mark, so it takes the
  // image asset and gets is_icon false written in. The third already has data and keeps it.
  EXPECT_EQ(elements[0], J(R"({"type": "image", "is_icon": true, "data": "/app_data/icons/rocket.svg", "prompt": "rocket"})"));
  EXPECT_EQ(elements[1], J(R"({"type": "image", "data": "/app_data/images/lake.png", "is_icon": false, "prompt": "a lake"})"));
  EXPECT_EQ(elements[2]["data"], "/static/images/kept.png");
  // Only the last note is checked, since the component came as an object and its conversion to
  // text is noted first.
  EXPECT_EQ(repaired.notes.back(), "Filled missing image data from the generated asset URL in this turn.");

  const auto without_assets =
      repair_tool_args("addElement", J(R"({"element": "{\"type\": \"image\"}"})"), turn_with("add a picture"));
  EXPECT_TRUE(without_assets.notes.empty());
}

TEST(ToolRecovery, HintsByToolAndFailure) {
  const Json add_element_validation =
      build_tool_recovery("addElement", J(R"({"index": 0, "element": "x"})"), "1 validation error for AddElementInput");
  // The whole answer is compared, so an added or missing key fails the test. The received keys
  // come out sorted: element stands before index although the call sent index first.
  EXPECT_EQ(add_element_validation, J(R"({"retryable": true, "message": "Repair the tool arguments before retrying.",
      "guidance": ["Ensure element is a JSON-serialized object string, not prose.",
                   "Use the field names and aliases from the tool schema, include required nullable fields as null, and remove unsupported keys."],
      "expected": {"json_object_string_fields": ["element"]}, "received_keys": ["element", "index"]})"));

  const Json search_validation = build_tool_recovery("searchSlide", J(R"({"query": "q", "limit": 20})"),
                                                     "1 validation error for SearchSlidesInput");
  // This tool has no field that holds JSON text, so a general hint takes the place of the field
  // hint and "expected" is left out.
  EXPECT_EQ(search_validation["guidance"].size(), 2u);
  EXPECT_EQ(search_validation["guidance"][0], "Review the tool schema and retry with corrected arguments.");
  EXPECT_FALSE(search_validation.contains("expected"));

  // The kind of failure outweighs the tool here: addElement has a JSON text field, yet the only
  // advice is to choose another tool name. Without arguments there is no received_keys entry at
  // all.
  const Json unsupported = build_tool_recovery("addElement", std::nullopt, "Unsupported tool: x");
  EXPECT_EQ(unsupported["retryable"], false);
  EXPECT_EQ(unsupported["message"], "Do not retry this exact tool call.");
  EXPECT_EQ(unsupported["guidance"], J(R"(["Choose one of the available tool names from the current tool definitions."])"));
  EXPECT_FALSE(unsupported.contains("received_keys"));

  const Json chart = build_tool_recovery("addComponent", std::nullopt,
                                         "Chart elements must include numeric data as categories plus series.values");
  // From here on the failure text selects the extra help: a chart example, the block workflow or
  // the advice on plain JSON. An unknown failure such as "disk full" leaves just the hint for the
  // tool's own field.
  EXPECT_EQ(chart["expected"]["chart"]["series"][0]["values"], J("[1, 2]"));
  const Json block = build_tool_recovery("addElement", std::nullopt, "Reusable block available for chart insertion");
  EXPECT_EQ(block["expected"]["block_workflow"]["insert"]["arguments"]["sourceBlockId"], "returned block_id");
  const Json not_json = build_tool_recovery("deleteSlide", std::nullopt, "Tool arguments must be a JSON object.");
  EXPECT_EQ(not_json["guidance"][1], "Return valid JSON only for tool arguments; avoid Markdown fences in tool-call arguments.");
  const Json other = build_tool_recovery("saveSlide", std::nullopt, "disk full");
  EXPECT_EQ(other["guidance"], J(R"(["Ensure content is a JSON-serialized object string, not prose."])"));
}

}  // namespace
}  // namespace qv::chat
