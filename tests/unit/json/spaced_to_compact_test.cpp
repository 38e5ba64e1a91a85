/*
 * Holds append_compact_from_spaced to the slow route of parsing a text and writing it again with
 * dumps_compact. Text that dumps_spaced or float_repr produced must be appended as exactly the
 * bytes of that route; text in another form, with a repeated key or nested too deep must return
 * false and leave the output as it was. Inputs are fixed cases, the shipped templates and values
 * drawn from seeded generators, so a failing value comes up again on the next run.
 */
#include "json/spaced_to_compact.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <cmath>
#include <random>

#include "json/parse.hpp"
#include "json/writers.hpp"
#include "util/source_dir.hpp"

namespace qv::json {
namespace {

// What the slow way gives: read the value, write it compactly with raw UTF-8.
std::string reread(std::string_view text) { return dumps_compact(Json::parse(text), false); }

// The output starts as "[" so that a rewrite which replaces its contents, and does not append,
// fails too. A failed ASSERT_TRUE leaves this helper only: the caller's loop goes on to its next
// value.
void expect_same_as_reread(const Json& value) {
  const std::string stored = dumps_spaced(value);
  std::string out = "[";
  ASSERT_TRUE(append_compact_from_spaced(out, stored)) << stored.substr(0, 200);
  EXPECT_EQ(out, "[" + reread(stored)) << stored.substr(0, 200);
}

TEST(SpacedToCompact, GivesTheBytesOfARereadForWhatTheWriterStores) {
  const char* cases[] = {
      "null", "true", "false", "0", "-7", "9223372036854775807", "-9223372036854775808", "18446744073709551615",
      "25.0", "1e-05", "1e+16", "-0.0", "0.1", "1.7976931348623157e+308", "[]", "{}", "[[], {}, [[]]]",
      R"({"a": {"b": [1, 2.5, "x"]}, "c": null})",
      R"("é 😀 \n\t\r\b\f \u0001 \u001f \"q\" \\ / \u007f \u2028 \ufffd")",
      R"({"é": "ß", "😀": {"": ""}})",
  };
  for (const char* text : cases) expect_same_as_reread(Json::parse(text));
  // Invalid UTF-8 is stored as U+FFFD and shown so.
  expect_same_as_reread(Json(std::string("a\xff" "b")));
}

TEST(SpacedToCompact, GivesTheBytesOfARereadForRealSlideTreesAndRandomValues) {
  for (const auto& entry : std::filesystem::directory_iterator(util::source_dir() / "templates")) {
    std::ifstream in(entry.path() / "template.json");
    const Json payload = Json::parse(in);
    expect_same_as_reread(payload);
    for (const auto& layout : payload["layouts"]) expect_same_as_reread(layout);
  }
  std::mt19937_64 rng(11);
  const std::string pieces[] = {"a", "é", "😀", "\n", "\"", "\\", std::string(1, '\x01'), "\xe2\x80\xa8", " "};
  std::function<Json(int)> make = [&](int depth) -> Json {
    // Below depth 3 only the five scalar cases can be drawn, so arrays and objects start at depths
    // 0 to 3 and the recursion ends.
    switch (rng() % (depth > 3 ? 5 : 7)) {
      case 0: return nullptr;
      // Shifting by 0 to 63 bits spreads the integers over all magnitudes and both signs;
      // unshifted, nearly all would have 18 or 19 digits.
      case 1: return static_cast<std::int64_t>(rng()) >> (rng() % 64);
      case 2: return std::ldexp(static_cast<double>(rng() % 100000) - 50000, static_cast<int>(rng() % 80) - 40);
      case 3: return rng() % 2 == 0;
      case 4: {
        std::string s;
        for (size_t n = rng() % 6; n > 0; --n) s += pieces[rng() % std::size(pieces)];
        return s;
      }
      case 5: {
        Json a = Json::array();
        for (size_t n = rng() % 5; n > 0; --n) a.push_back(make(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        // With 8 numbers and 3 endings there are only 24 names, so one may be drawn twice;
        // assignment then overwrites the member, and the stored text never repeats a key.
        for (size_t n = rng() % 5; n > 0; --n) o["k" + std::to_string(rng() % 8) + pieces[rng() % 3]] = make(depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 2000; ++i) expect_same_as_reread(make(0));
}

// Floats are the bulk of stored slide trees; most are taken on their digits alone, and that
// must agree with the writer's own form for each of them, near every boundary of the digit
// count and of the positional layout.
TEST(SpacedToCompact, TakesExactlyTheWritersFormOfFloats) {
  // Neighbours on each side of a change of form: 0.0001 is positional and 1e-05 is not, 1e15 is
  // and 1e16 is not; 0.123456789012345 has 15 digits and the value after it 16.
  std::vector<double> values = {0.0, -0.0, 0.1, 0.0001, 0.00012, 0.001, 1e-05, 123456789012345.0, 1e15, 1e16,
                                999999999999999.9, 0.123456789012345, 0.1234567890123456, 5e-324, 2.5, -7.25};
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    const double scale = std::pow(10.0, static_cast<int>(rng() % 24) - 8);
    values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 1000.0 * scale);
    // The shift leaves 53 random bits, which a double holds exactly, so many of these need 16 or
    // 17 digits, unlike the short decimals of the line above.
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 80));
  }
  for (double d : values) {
    const std::string token = float_repr(d);
    std::string out;
    ASSERT_TRUE(append_compact_from_spaced(out, token)) << token;
    EXPECT_EQ(out, reread(token)) << token;
    // The same value in another form a reader accepts is never taken for the writer's.
    const bool positional = token.find('e') == std::string::npos;
    // For 2.5 these are 2.50, 02.5 and 2.5e0. A lone zero is not added to an exponent form,
    // because 1e+16 would become 1e+160, which is the writer's own form of another number.
    for (const std::string& other : {positional ? token + "0" : token + "0e0", "0" + token, token + "e0"}) {
      out.clear();
      if (append_compact_from_spaced(out, other)) ADD_FAILURE() << other << " taken for " << token;
    }
  }
}

// Many cases are one step from an accepted text: 18446744073709551616 is one above the largest
// unsigned 64-bit integer, and 0.00001 is a value the writer stores as 1e-05. Repeated keys are
// refused because a reader keeps one member with the last value, so copying both would differ from
// a reread.
TEST(SpacedToCompact, RefusesTextInAnyOtherFormAndLeavesTheOutputAlone) {
  const char* cases[] = {
      "", " 1", "1 ", "nul", "[1, 2", "[1, ]", "[1,2]", R"({"a":1})", R"({"a" : 1})", R"({"a": 1,"b": 2})",
      "[1,  2]", "{\n}", R"("\u00E9")", R"("\u0041")", R"("\/")", R"("\u000a")", R"("\ud800")",
      R"("\udc00")", R"("\ud800\u0041")", R"("\x")", "\"cut", "\"raw \xc3\xa9\"", "\"tab\t\"", "1.50", "1E5",
      "1e5", "1.0e+16", "-0", "01", "-01", "+1", "18446744073709551616", "-9223372036854775809", "1e400", "NaN",
      "Infinity", "0.00001", "100.10", "-00.5", "00.5", "5.", ".5", "1.5.5", "0.0.0", "1-.5", "1.-5",
      "0.30000000000000004000", "10000000000000000.0", R"({"a": 1, "a": 2})", R"({"a": {"b": 1, "b": 1}})", "[1] [2]", "{\"a\": 1}}", "1-2", "12+", "--1",
  };
  for (const char* text : cases) {
    std::string out = "kept";
    EXPECT_FALSE(append_compact_from_spaced(out, text)) << text;
    EXPECT_EQ(out, "kept") << text;
  }
  // Repeated keys among many are found too.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  std::string out;
  // Accepting the new name k40 shows that the refusal of k17 below comes from the repeat and not
  // from the number of members.
  EXPECT_TRUE(append_compact_from_spaced(out, many + "\"k40\": 0}"));
  out.clear();
  EXPECT_FALSE(append_compact_from_spaced(out, many + "\"k17\": 0}"));
}

// Text nested deeper than the readers take is refused as they refuse it, empty innermost
// containers counted; up to that depth it comes through.
TEST(SpacedToCompact, RefusesNestingBeyondTheReadersLimit) {
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\": [", "]}"}}) {
    for (size_t depth : {MAX_NESTING_DEPTH - 1, MAX_NESTING_DEPTH, MAX_NESTING_DEPTH + 1, size_t{100000}}) {
      std::string text;
      for (size_t i = 0; i < depth; ++i) text += open;
      for (size_t i = 0; i < depth; ++i) text += close;
      const bool readable = find_excess_nesting(text) == std::string::npos;
      // The expected answer is worked out from the levels each repeat opens, one for "[" and two
      // for the object with an array, so find_excess_nesting is checked here as well as the
      // rewrite.
      EXPECT_EQ(readable, depth * (std::string_view(open) == "[" ? 1 : 2) <= MAX_NESTING_DEPTH) << depth;
      std::string out = "kept";
      EXPECT_EQ(append_compact_from_spaced(out, text), readable) << open << depth;
      if (!readable) EXPECT_EQ(out, "kept");
      else EXPECT_EQ(out, "kept" + reread(text));
    }
  }
}

}  // namespace
}  // namespace qv::json
