// A stored JSON text carried into an answer unread must come out of every writer as the value it
// holds would: the same bytes as the tree read from it, wherever it sits in the answer.
#include "json/stored_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/writers.hpp"

namespace qv::json {
namespace {

std::vector<std::string> stored_texts() {
  Json awkward = {{"title", "Été 🚀 \u2028 \"quoted\" \\ tab\t \x01"}, {"ratio", 25.0}, {"tiny", 1e-05},
                  {"huge", 1e+16}, {"big", 9223372036854775807LL}, {"neg", -0.0},
                  {"nested", {Json::array(), Json::object(), {nullptr, true, false}}}, {"z", 1}, {"a", 2}};
  std::string long_form = dumps_spaced(Json{{"items", Json::array()}});
  Json many = Json::array();
  for (int i = 0; i < 200; ++i) many.push_back({{"i", i}, {"t", "ü"}});
  return {dumps_spaced(awkward),  // the server's stored form
          dumps_spaced(many),     // long enough for the memo
          "[]", "{}", "null", "3", "\"text\"",
          // Another tool's forms: spacing, raw UTF-8, other number forms, repeated keys, escapes.
          "  { \"t\" : \"\\ud83d\\ude00\", \"k\": 1, \"k\": 2, \"e\": \"\\u00e9\\/\", \"u\": \"ü\" } ",
          "[1.50,1E3,-0]"};
}

TEST(StoredText, CarriedTextIsWrittenAsTheValueItHoldsInEveryForm) {
  for (const auto& text : stored_texts()) {
    SCOPED_TRACE(text.substr(0, 40));
    const auto carried = carried_from_stored(text);
    ASSERT_TRUE(carried);
    EXPECT_TRUE(is_carried(*carried));
    const Json value = parse(text);
    // Inside an answer, as an array item and as a member, the way records hold it.
    const Json in_tree = {{"before", 1}, {"member", *carried}, {"items", {*carried, "x"}}};
    const Json expected = {{"before", 1}, {"member", value}, {"items", {value, "x"}}};
    EXPECT_EQ(dumps_compact(in_tree, false), dumps_compact(expected, false));
    EXPECT_EQ(dumps_compact(in_tree, true), dumps_compact(expected, true));
    EXPECT_EQ(dumps_spaced(in_tree), dumps_spaced(expected));
    EXPECT_EQ(dumps_indented(in_tree), dumps_indented(expected));
    EXPECT_EQ(dumps_compact(value_of(*carried), false), dumps_compact(value, false));
  }
}

TEST(StoredText, TextThatIsNotOneJsonValueIsNotCarried) {
  const std::string too_deep = std::string(MAX_NESTING_DEPTH + 1, '[') + std::string(MAX_NESTING_DEPTH + 1, ']');
  for (const std::string& text : {std::string("[1, 2"), std::string("{\"name\": \"cut"), std::string(""),
                                  std::string("[1] [2]"), too_deep})
    EXPECT_FALSE(carried_from_stored(text)) << text.substr(0, 20);
  // A value that merely looks like binary data to the tree is no carried text.
  EXPECT_FALSE(is_carried(Json::binary({1, 2, 3})));
  EXPECT_EQ(dumps_compact(Json::binary({1, 2, 3})), "null");
  EXPECT_EQ(carried_text(Json("x")), "");
}

}  // namespace
}  // namespace qv::json
