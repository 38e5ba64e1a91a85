#include <gtest/gtest.h>

#include <string>

#include "util/bounded_text_buffer.hpp"

namespace qv::core {
namespace {

TEST(BoundedTextBuffer, KeepsTheNewestCharacters) {
  BoundedTextBuffer b(5);
  b.append("abc");
  b.append_bytes("defg");
  EXPECT_EQ(b.get(), "... [truncated 2 chars]\ncdefg");
  EXPECT_EQ(b.truncated_chars(), 2u);

  // One append far beyond the limit keeps only its tail.
  b.append(std::string(100, 'x') + "12345");
  EXPECT_EQ(b.get(), "... [truncated 107 chars]\n12345");
}

TEST(BoundedTextBuffer, LimitZeroOrBelowCountsEverything) {
  for (long long limit : {0LL, -3LL}) {
    BoundedTextBuffer b(limit);
    b.append("h\xC3\xA9llo");
    b.append_bytes("\xFF!");
    EXPECT_EQ(b.limit(), 0);
    EXPECT_EQ(b.get(), "... [truncated 7 chars]");
  }
}

TEST(BoundedTextBuffer, StripsWhiteSpace) {
  BoundedTextBuffer whole(100);
  whole.append("\n  out put \t\n");
  EXPECT_EQ(whole.get(), "out put");

  BoundedTextBuffer cut(4);
  cut.append("abc\n  x \n");
  // Only the whole is stripped: white space kept after the notice stays.
  EXPECT_EQ(cut.get(), "... [truncated 5 chars]\n x");
  EXPECT_EQ(BoundedTextBuffer().get(), "");
}

TEST(BoundedTextBuffer, CountsCodePointsAndReplacesInvalidBytes) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xE2\x82" "A", R + "A"},                // a cut-off sequence is one replacement
      {"\xED\xA0\x80", R + R + R},              // surrogates are not characters
      {"\xC0\xAF", R + R},                      // overlong form
      {"\xF4\x90\x80\x80", R + R + R + R},      // beyond U+10FFFF
      {"x\xE2\x82", "x" + R},                   // unfinished at the end
  };
  for (const auto& c : cases) {
    BoundedTextBuffer b(100);
    b.append_bytes(c.bytes);
    EXPECT_EQ(b.get(), c.text);
  }
  BoundedTextBuffer small(2);
  small.append_bytes("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(small.get(), "... [truncated 1 chars]\n\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(BoundedTextBuffer, SequenceSplitAcrossAppendsIsJoined) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  for (size_t cut = 1; cut < emoji.size(); ++cut) {
    BoundedTextBuffer b(3);
    b.append_bytes("ab" + emoji.substr(0, cut));
    // Read while the sequence is unfinished: it shows as one replacement for now.
    EXPECT_EQ(b.get(), "ab\xEF\xBF\xBD");
    b.append_bytes(emoji.substr(cut) + "c");
    EXPECT_EQ(b.get(), "... [truncated 1 chars]\nb" + emoji + "c") << cut;
  }
  // A text append cannot finish the sequence: it is decoded as a replacement first.
  BoundedTextBuffer b(10);
  b.append_bytes("\xE2\x82");
  b.append("\xAC");
  EXPECT_EQ(b.get(), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qv::core
