// The nesting limit of every reader of outside JSON: the boundary, brackets inside texts, and
// texts nested far deeper than any stack, which must be refused and not crash the reader. And
// objects of very many members: repeated names as a decoder into a dictionary keeps them, and
// a width that a reader searching every name before it would need hours for.
#include "json/parse.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "json/lenient_reader.hpp"

namespace qv::json {
namespace {

std::string nested_json(std::string_view open, std::string_view close, std::size_t depth, std::string_view inner = "") {
  std::string out;
  out.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonNestingLimit, FindsTheFirstBracketBeyondTheLimit) {
  const struct {
    std::string text;
    std::size_t max_depth;
    std::size_t at;  // npos: within the limit
  } cases[] = {
      {"[[1]]", 2, std::string::npos},
      {"[[[1]]]", 2, 2},
      {R"({"a":{"b":[1]}})", 2, 10},
      {R"([[], [], [[]]])", 2, 10},
      {R"(["[[[[", "{{{{"])", 1, std::string::npos},       // brackets in texts do not count
      {R"(["\"[[[[", "\\", [[1]]])", 1, 17},                // nor escaped quotes; an escaped backslash ends
      {"]]]]][[", 1, 6},                                    // stray closers do not go below zero
      {"\"[[[[", 1, std::string::npos},                     // an unterminated text hides the rest
  };
  for (const auto& c : cases) EXPECT_EQ(find_excess_nesting(c.text, c.max_depth), c.at) << c.text;
}

TEST(JsonNestingLimit, ParsesUpToTheLimitAndRefusesBeyond) {
  const std::string at_limit = nested_json("[", "]", MAX_NESTING_DEPTH, "1");
  EXPECT_EQ(parse(at_limit).dump().size(), at_limit.size());
  EXPECT_FALSE(parse_or_discarded(at_limit).is_discarded());
  const std::string beyond = nested_json("[", "]", MAX_NESTING_DEPTH + 1, "1");
  try {
    parse(beyond);
    ADD_FAILURE() << "parsed";
  } catch (const Json::parse_error& e) {
    EXPECT_EQ(e.id, 101);
    EXPECT_EQ(e.byte, MAX_NESTING_DEPTH + 1);  // the bracket that opens one level too many
    EXPECT_NE(std::string(e.what()).find("nested deeper than 256 levels"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(parse_or_discarded(beyond).is_discarded());
  std::istringstream stream(beyond);
  EXPECT_THROW(parse(stream), Json::parse_error);
  // Malformed text is still the parser's to report.
  EXPECT_THROW(parse("[1,"), Json::parse_error);
  EXPECT_TRUE(parse_or_discarded("{").is_discarded());
}

TEST(JsonNestingLimit, TextsAMillionLevelsDeepAreRefusedByEveryReader) {
  for (std::size_t depth : {1'000u, 100'000u, 1'000'000u}) {
    const std::string texts[] = {
        nested_json("[", "]", depth),
        nested_json(R"({"a":)", "}", depth, "1"),
        R"({"username": "u", "password": )" + nested_json("[", "]", depth) + "}",
        // Unclosed: the limit is met before the parser reaches the end.
        std::string(depth, '['),
    };
    for (const auto& text : texts) {
      EXPECT_THROW(parse(text), Json::parse_error) << depth;
      EXPECT_TRUE(parse_or_discarded(text).is_discarded()) << depth;
      // The lenient reader tries fences, bracket spans and comment-free copies: all bounded.
      EXPECT_FALSE(read_lenient_json("Here it is:\n```json\n" + text + "\n```").has_value()) << depth;
    }
  }
}

TEST(JsonNestingLimit, LimitedCopyCutsDeepTreesAndKeepsShallowOnes) {
  const Json shallow = Json::parse(R"({"a":[1,{"b":null,"c":[]}],"d":{}})");
  EXPECT_EQ(limited_copy(shallow), shallow);
  EXPECT_EQ(limited_copy(shallow, 2), Json::parse(R"({"a":[1,"..."],"d":{}})"));
  EXPECT_EQ(limited_copy(Json(5), 0), Json(5));
  // A tree built in place (not parsed) far deeper than the limit: the copy stops at the limit.
  Json deep = Json::array();
  Json* leaf = &deep;
  for (int i = 0; i < 200'000; ++i) leaf = &leaf->emplace_back(Json::array());
  const Json copy = limited_copy(deep, 3);
  EXPECT_EQ(copy, Json::parse(R"([[["..."]]])"));
}

// {"k0": 0, "k1": 1, ...}: n members, distinct names.
std::string wide_object(std::size_t n) {
  std::string out = "{";
  for (std::size_t i = 0; i < n; ++i) out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return out + "}";
}

TEST(JsonWideObjects, RepeatedNamesKeepTheirFirstPlaceAndTakeTheLastValue) {
  std::string many_then_repeats = wide_object(40);
  many_then_repeats.pop_back();
  many_then_repeats += R"(,"k0":"first again","k39":"last again","new":1,"k0":"k0 at last"})";
  Json expected = parse(wide_object(40));
  expected["k0"] = "k0 at last";
  expected["k39"] = "last again";
  expected["new"] = 1;
  const struct {
    std::string text;
    Json expected;
  } cases[] = {
      {R"({"a": 1, "b": 2, "a": 3})", Json::parse(R"({"a": 3, "b": 2})")},
      {R"({"a": {"x": 1}, "a": [2], "b": {"c": 1, "c": null}})", Json::parse(R"({"a": [2], "b": {"c": null}})")},
      {many_then_repeats, expected},  // past the size from which names are found by hash
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text).dump(), c.expected.dump()) << c.text.substr(0, 80);
    EXPECT_EQ(parse_or_discarded(c.text).dump(), c.expected.dump()) << c.text.substr(0, 80);
  }
}

TEST(JsonWideObjects, AnObjectOfAHundredThousandMembersIsReadAndCopiedInOrder) {
  // Searching each name among the members before it makes this 5 * 10^9 comparisons, which
  // took this test past its time-out; read by hash it takes a few seconds in a sanitized build.
  constexpr std::size_t n = 100'000;
  const std::string text = wide_object(n);
  const Json value = parse(text);
  ASSERT_EQ(value.size(), n);
  EXPECT_EQ(value.dump(), text);
  EXPECT_EQ(parse_or_discarded(text).size(), n);
  const Json copy = limited_copy(value);
  EXPECT_EQ(copy.size(), n);
  EXPECT_EQ(copy.begin().key(), "k0");
  EXPECT_EQ((--copy.end()).key(), "k99999");
}

}  // namespace
}  // namespace qv::json
