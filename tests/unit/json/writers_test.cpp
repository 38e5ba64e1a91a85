/*
 * Pins the exact text the JSON writers give for floats, for the compact, spaced and indented
 * layouts, and for strings that are not valid UTF-8. Expected bytes are written out by hand, so a
 * change in digits, spacing, escaping or member order fails here.
 */
#include "json/writers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::json {
namespace {

// Positional form runs from 0.0001 up to below 1e16 and keeps a ".0" on whole values; outside it
// the exponent has a sign and at least two digits.
TEST(JsonWriters, FloatsPrintAsPythonRepr) {
  const std::pair<double, const char*> cases[] = {
      {25.0, "25.0"},   {1e-05, "1e-05"},   {0.0001, "0.0001"}, {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},         {0.1, "0.1"},       {-2.5, "-2.5"},
      {123456789.125, "123456789.125"},     {1.5e-7, "1.5e-07"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.0, "0.0"},     {-0.0, "-0.0"},     {3.0e20, "3e+20"},  {216.66666666666666, "216.66666666666666"},
  };
  for (auto [d, want] : cases) EXPECT_EQ(float_repr(d), want);
}

TEST(JsonWriters, TextForms) {
  // 10 and 10.0 must stay apart, and b must stay before a.
  Json v = Json::parse(R"({"b":1,"a":[10,10.0,null,true],"s":"é😀\n\u0001\"\\/"})");
  EXPECT_EQ(dumps_compact(v), R"({"b":1,"a":[10,10.0,null,true],"s":"\u00e9\ud83d\ude00\n\u0001\"\\/"})");
  EXPECT_EQ(dumps_spaced(v, false), "{\"b\": 1, \"a\": [10, 10.0, null, true], \"s\": \"é😀\\n\\u0001\\\"\\\\/\"}");
  EXPECT_EQ(dumps_indented(Json::parse(R"({"a":[1,{}],"b":[]})")), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");
}

TEST(JsonWriters, InvalidUtf8BecomesReplacement) {
  // Built from a std::string because the parser would refuse these bytes.
  Json v = std::string("a\xff");
  EXPECT_EQ(dumps_compact(v), R"("a\ufffd")");
  // A cut-off sequence is one replacement, as a replacing UTF-8 decoder gives it, and the byte
  // that broke it is read again; with non-ASCII kept the replacement is written as UTF-8.
  const struct {
    std::string in;
    std::string ascii;
    std::string kept;
  } cases[] = {
      {"\xe2\x82", R"("\ufffd")", "\"\xef\xbf\xbd\""},
      {"\xe2\x82x", R"("\ufffdx")", "\"\xef\xbf\xbdx\""},
      {"\xf0\x9f\x98\xe2\x82\xac", R"("\ufffd\u20ac")", "\"\xef\xbf\xbd\xe2\x82\xac\""},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xc0\xaf", R"("\ufffd\ufffd")", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  // ED cannot be followed by A0, so each byte of ED A0 80 is replaced on its own, while E2 82 is a
  // valid start and gives one replacement.
  for (const auto& c : cases) {
    EXPECT_EQ(dumps_compact(Json(c.in)), c.ascii);
    EXPECT_EQ(dumps_compact(Json(c.in), false), c.kept);
  }
}

}  // namespace
}  // namespace qv::json
