/*
 * Checks what a compiled pattern matches: Unicode-aware classes against ASCII-only ones, subjects
 * that are not valid UTF-8, and how searching differs from matching the whole subject and from
 * collecting successive matches.
 */
#include "util/regex.hpp"

#include <gtest/gtest.h>

namespace qv::util {
namespace {

struct Case {
  const char* pattern;
  unsigned flags;
  const char* subject;
  const char* first_match;  // nullptr: no match
};

// Non-ASCII text around negated and Unicode classes, where compiled matchers are easy to get wrong.
TEST(Regex, ClassesOnNonAsciiText) {
  const Case cases[] = {
      {R"(\S+)", REGEX_NONE, "h\xc3\xa9llo w", "h\xc3\xa9llo"},
      {R"(\w+)", REGEX_NONE, "h\xc3\xa9llo w", "h\xc3\xa9llo"},
      {R"(\D+)", REGEX_NONE, "h\xc3\xa9llo 7", "h\xc3\xa9llo "},
      {R"(\d+)", REGEX_NONE, "x \xd9\xa3\xd9\xa4", "\xd9\xa3\xd9\xa4"},  // Arabic-Indic digits
      {R"(\s)", REGEX_NONE, "a\xc2\xa0" "b", "\xc2\xa0"},                 // no-break space
      {R"(\S+)", REGEX_ASCII, "h\xc3\xa9llo w", "h\xc3\xa9llo"},
      {R"(\w+)", REGEX_ASCII, "h\xc3\xa9llo w", "h"},
      {R"(\d+)", REGEX_ASCII, "x \xd9\xa3\xd9\xa4", nullptr},
      {"CAF\xc3\x89", REGEX_IGNORECASE, "un caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Regex re(c.pattern, c.flags);
    auto m = re.search(c.subject);
    // A null expectation has to be dealt with before the comparison at the end of the loop, which
    // would read a C string through it.
    if (!c.first_match) {
      EXPECT_FALSE(m.has_value());
      continue;
    }
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m->groups[0], c.first_match);
  }
}

TEST(Regex, InvalidUtf8IsSearchedNotRefused) {
  Regex re(R"(b+)");
  auto m = re.search("a\xff" "bb");
  ASSERT_TRUE(m.has_value());
  // Offsets count bytes: a is 0 and the stray 0xFF is 1, so bb runs from 2 up to, but not
  // including, 4.
  EXPECT_EQ(m->start, 2u);
  EXPECT_EQ(m->end, 4u);
}

TEST(Regex, FullMatchAndFindAll) {
  Regex re(R"(\d+|x)");
  EXPECT_TRUE(re.full_match("12345"));
  // The digits alternative covers 123 and the other covers x, but no single alternative covers all
  // four characters.
  EXPECT_FALSE(re.full_match("123x"));
  auto all = re.find_all("1 x 22");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(*all[2].groups[0], "22");
  EXPECT_THROW(Regex("("), std::invalid_argument);
}

}  // namespace
}  // namespace qv::util
