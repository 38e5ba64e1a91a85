#include "util/unicode_case.hpp"

#include <gtest/gtest.h>

namespace qv::util {
namespace {

TEST(UnicodeCase, FoldingIsFullAndLowerCasingIsLocaleFree) {
  EXPECT_EQ(unicode_casefold("Stra\xc3\x9f" "e"), "strasse");      // full folding: sharp s
  EXPECT_EQ(unicode_casefold("\xce\xa3\xce\x91\xce\xa3"), "\xcf\x83\xce\xb1\xcf\x83");  // Greek sigma
  EXPECT_EQ(unicode_casefold("ADMIN"), unicode_casefold("admin"));
  EXPECT_EQ(unicode_lower("Stra\xc3\x9f" "E"), "stra\xc3\x9f" "e");  // lower-casing keeps sharp s
  EXPECT_EQ(unicode_lower("I"), "i");                                  // not the Turkish dotless i
  EXPECT_EQ(unicode_lower(""), "");
}

}  // namespace
}  // namespace qv::util
