#include "util/crc32.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::util {
namespace {

// Known check values of CRC-32 (IEEE): a checksum that only agrees with itself would still let
// frames written and read here pass while a peer's are refused.
TEST(Crc32, MatchesTheStandardCheckValues) {
  struct Case {
    std::string data;
    std::uint32_t crc;
  } cases[] = {
      {"", 0u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(1000, '\0'), 0x060B1780u},
  };
  for (const auto& c : cases) EXPECT_EQ(crc32(c.data), c.crc) << c.data.size() << " bytes";
}

TEST(Crc32, ContinuesFromAnEarlierValue) {
  const std::string data = "an event stream message, checked in two pieces at any split";
  for (size_t split = 0; split <= data.size(); ++split)
    EXPECT_EQ(crc32(std::string_view(data).substr(split), crc32(std::string_view(data).substr(0, split))), crc32(data)) << split;
}

TEST(Crc32, EightBytesInlineAsTheLibraryHasThem) {
  std::uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    unsigned char bytes[8];
    for (auto& b : bytes) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
    const std::string_view view(reinterpret_cast<const char*>(bytes), 8);
    EXPECT_EQ(crc32_of_8(bytes), crc32(view)) << round;
    EXPECT_EQ(crc32_of_8(bytes, seed), crc32(view, seed)) << round;
  }
}

}  // namespace
}  // namespace qv::util
