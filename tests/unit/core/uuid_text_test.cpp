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

}  // namespace
}  // namespace qv::core
