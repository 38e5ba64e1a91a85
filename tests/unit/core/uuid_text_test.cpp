#include "core/ids/uuid_text.hpp"

#include <gtest/gtest.h>

namespace qv::core {
namespace {

TEST(ParseUuid, GivesTheHyphenatedLowerCaseFormOrNothing) {
  const std::string canonical = "0123abcd-4567-89ef-0123-456789abcdef";
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"0123abcd-4567-89ef-0123-456789abcdef", true},
      {"0123abcd456789ef0123456789abcdef", true},  // as SQLite stores it
      {"0123ABCD456789EF0123456789ABCDEF", true},
      {"{0123abcd-4567-89ef-0123-456789abcdef}", true},
      {"urn:uuid:0123abcd-4567-89ef-0123-456789abcdef", true},
      {"0123abcd456789ef0123456789abcdeg", false},
      {"0123abcd456789ef0123456789abcde", false},
      {"0123abcd456789ef0123456789abcdef0", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_uuid(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid && parsed) {
      EXPECT_EQ(*parsed, canonical) << c.text;
    }
  }
}

// Rows are read one after another into one value: what was there before is written over
// whole, and a text that is no UUID leaves it as it was.
TEST(ParseUuid, IntoAValueWritesItOverWholeOrLeavesIt) {
  std::string value = "a much longer text that was held here before this row";
  ASSERT_TRUE(parse_uuid_into(value, "0123ABCD456789EF0123456789ABCDEF"));
  EXPECT_EQ(value, "0123abcd-4567-89ef-0123-456789abcdef");
  ASSERT_TRUE(parse_uuid_into(value, "89abcdef-0123-4567-89ab-cdef01234567"));
  EXPECT_EQ(value, "89abcdef-0123-4567-89ab-cdef01234567");
  EXPECT_FALSE(parse_uuid_into(value, "not a uuid"));
  EXPECT_EQ(value, "89abcdef-0123-4567-89ab-cdef01234567");
}

}  // namespace
}  // namespace qv::core
