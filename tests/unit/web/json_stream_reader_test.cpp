// The piecewise JSON reader answers every text as the whole-body parser does (value, 422 entry
// with message and position, or 400), wherever the pieces are cut, and hands the strings of
// the streamed member to their receivers instead of the document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "web/http_error.hpp"
#include "web/json_body.hpp"
#include "web/json_stream_reader.hpp"

namespace qv::web {
namespace {

template <class Parse>
std::string outcome(Parse parse) {
  try {
    return "ok " + parse().dump();
  } catch (const RequestValidationError& e) {
    return "422 " + e.detail.dump();
  } catch (const HttpError& e) {
    return std::to_string(e.status) + " " + e.detail.dump();
  }
}

std::string streamed_outcome(const std::string& text, std::size_t piece, StreamedJsonOptions options = {}) {
  return outcome([&] {
    BodyReader reader(text, nullptr, piece);
    return read_json_streaming(reader, options);
  });
}

TEST(JsonStreamReader, AnswersAsTheWholeBodyParserWhereverThePiecesAreCut) {
  const std::string texts[] = {
      "{\"a\": 1, \"b\": [true, false, null], \"c\": {\"d\": \"e\"}}",
      "[1, -0, 2.5e3, 1E-2, 0.5, -12, 123456789012345678901234567890]",
      "\"x\\u00e9\\ud83d\\ude00\\n\\t\\\"\\\\\\/\\b\\f\\r\"",
      "\xEF\xBB\xBF{\"bom\": 1}",
      "  \t\r\n [ ] ",
      "{}",
      "{\"a\": 1, \"a\": 2}",
      "\"\xC3\xA9t\xC3\xA9\"",
      // Syntax errors: message and character position as the reference decoder gives them.
      "",
      "   ",
      "\xEF\xBB\xBF",
      "{\"a\" 1}",
      "{\"a\": 1,}",
      "{,}",
      "{\"a\": 1 \"b\": 2}",
      "[1,]",
      "[1 2]",
      "[",
      "\"abc",
      "\"abc\\",
      "\"a\\qb\"",
      "\"\\u12G4\"",
      "\"\\u12\"",
      "\"tab\tinside\"",
      "1.",
      "1.e5",
      "1e",
      "01",
      "-",
      "-x",
      "tru",
      "nul",
      "[1] x",
      "\"\xC3\xA9\xC3\xA9\" x",
      "{\"\xC3\xA9\": [1, }",
      // Well formed but no JSON for the parser: 400.
      "NaN",
      "[Infinity]",
      "{\"n\": -Infinity}",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\xFF\"",
      "{\"\xC3\": 1}",
      "1e999",
      "[NaN, ]",
      // Repeated names, in a small object and past the size from which names are found by hash.
      "{\"a\": 1, \"b\": {\"c\": 1, \"c\": [2]}, \"a\": 3}",
      "{\"0\":0,\"1\":1,\"2\":2,\"3\":3,\"4\":4,\"5\":5,\"6\":6,\"7\":7,\"8\":8,\"9\":9,\"10\":10,"
      "\"11\":11,\"12\":12,\"13\":13,\"14\":14,\"15\":15,\"16\":16,\"17\":17,\"0\":\"again\",\"17\":null}",
  };
  for (const std::string& text : texts) {
    const std::string expected = outcome([&] { return parse_json_body(text); });
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{65536}})
      EXPECT_EQ(streamed_outcome(text, piece), expected) << "text " << text << " piece " << piece;
  }
}

TEST(JsonStreamReader, AnObjectOfAHundredThousandMembersIsReadInOrder) {
  // Searching each name among the members before it makes this 5 * 10^9 comparisons.
  std::string text = "{";
  for (int i = 0; i < 100'000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  BodyReader reader(text, nullptr, 65536);
  const Json value = read_json_streaming(reader, {});
  ASSERT_EQ(value.size(), 100'000u);
  EXPECT_EQ(value.dump(), text);
}

struct Collected : StringPieces {
  std::vector<std::string>* texts;
  std::string text;
  bool ended = false;
  void append(std::string_view piece) override {
    EXPECT_FALSE(ended);
    text.append(piece);
  }
  void end() override {
    ended = true;
    texts->push_back(text);
  }
  std::string stand_in() override {
    EXPECT_TRUE(ended);
    return "stand-in for " + text;
  }
};

TEST(JsonStreamReader, StreamedMembersGoToTheirReceivers) {
  const std::string text =
      R"({"files": [{"filename": "a", "content_base64": "QUJD"}, {"content_base64": ""},)"
      R"( {"content_base64": 5}, {"content_base64": ["QQ=="]}],)"
      R"( "x": {"content_base64": "a\/b\u00e9"}, "content_base64_not": "kept"})";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{65536}}) {
    std::vector<std::string> texts;
    std::vector<std::size_t> opened;
    StreamedJsonOptions options;
    options.streamed_member = "content_base64";
    options.open = [&](std::size_t n) {
      opened.push_back(n);
      auto c = std::make_unique<Collected>();
      c->texts = &texts;
      return c;
    };
    BodyReader reader(text, nullptr, piece);
    const Json doc = read_json_streaming(reader, options);
    EXPECT_EQ(texts, (std::vector<std::string>{"QUJD", "", "a/b\xC3\xA9"}));
    EXPECT_EQ(opened, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(doc["files"][0]["content_base64"], "stand-in for QUJD");
    EXPECT_EQ(doc["files"][0]["filename"], "a");
    EXPECT_EQ(doc["files"][1]["content_base64"], "");  // empty stays empty: a length rule still sees it
    EXPECT_EQ(doc["files"][2]["content_base64"], 5);   // not a string: left to the record's type rule
    EXPECT_EQ(doc["files"][3]["content_base64"], Json::array({"QQ=="}));
    EXPECT_EQ(doc["x"]["content_base64"], "stand-in for a/b\xC3\xA9");
    EXPECT_EQ(doc["content_base64_not"], "kept");
  }
}

TEST(JsonStreamReader, DeepNestingIsRefusedBeforeItIsBuilt) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(streamed_outcome(nested(64), 65536).starts_with("ok "));
  const std::string refused = streamed_outcome(nested(65), 65536);
  EXPECT_NE(refused.find("Maximum nesting depth exceeded"), std::string::npos) << refused;
  EXPECT_NE(refused.find("[\"body\",64]"), std::string::npos) << refused;
  // A hostile body of a million brackets is refused at the limit, not recursed into.
  EXPECT_TRUE(streamed_outcome(std::string(1'000'000, '['), 65536).starts_with("422 "));
}

}  // namespace
}  // namespace qv::web
