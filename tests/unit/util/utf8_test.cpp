#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::util::utf8 {
namespace {

std::vector<char32_t> decode_all(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(decode(s, i));
  return out;
}

// Replacement follows the same rule as Python's bytes.decode("utf-8", "replace").
TEST(Utf8Decode, ReplacesLikeTheUsualDecoders) {
  constexpr char32_t R = 0xFFFD;
  const struct {
    const char* bytes;
    std::vector<char32_t> code_points;
  } cases[] = {
      {"\xe2\x82", {R}},                       // cut off at the end
      {"\xe2\x82" "A", {R, U'A'}},             // cut off by an ASCII byte
      {"\xf0\x9f\x98", {R}},
      {"\xed\xa0\x80", {R, R, R}},             // encoded surrogate
      {"\xc0\xaf", {R, R}},                    // overlong lead byte
      {"\xe0\x80\xaf", {R, R, R}},             // overlong three-byte form
      {"\xf4\x90\x80\x80", {R, R, R, R}},      // above U+10FFFF
      {"a\xff" "b", {U'a', R, U'b'}},
      {"\xf0\x9f\x98\x80", {0x1F600}},
      {"\xc3\xa9\xe2\x82\xac", {0xE9, 0x20AC}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(decode_all(c.bytes), c.code_points);
  }
}

// The one white-space set (Python's str.isspace()) for collapsing and for blank tests: the
// Unicode spaces and the ASCII separators 0x1C-0x1F count, a zero-width space does not.
TEST(Utf8WhiteSpace, CollapsesAndTestsBlankWithOneSet) {
  const struct {
    const char* text;
    const char* collapsed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a  b\n\nc ", "a b c"},
      {"a\xc2\xa0" "b", "a b"},                    // no-break space
      {"a\xe3\x80\x80\xe2\x80\xaf" "b", "a b"},  // ideographic and narrow no-break space
      {"\x1c" "a\x1f", "a"},
      {"a\xe2\x80\x8b" "b", "a\xe2\x80\x8b" "b"},  // zero-width space is a letter here
      {"\xff  \xfe", "\xff \xfe"},               // undecodable bytes kept as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(collapse_whitespace(c.text), c.collapsed);
    EXPECT_EQ(is_blank(c.text), std::string_view(c.collapsed).empty());
    std::string joined;
    for (const auto& word : split_whitespace(c.text)) joined += (joined.empty() ? "" : " ") + word;
    EXPECT_EQ(collapse_whitespace(c.text), joined);
  }
}

}  // namespace
}  // namespace qv::util::utf8
