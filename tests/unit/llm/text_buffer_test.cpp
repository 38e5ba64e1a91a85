#include "llm/text_buffer.hpp"

#include <string>

#include <gtest/gtest.h>

namespace qv::llm {
namespace {

// Pieces of every short length (each copied its own way) and a long one, across the buffer's
// growth: the buffer reads back what a string appended to the same way holds.
TEST(TextBuffer, ReadsBackEveryPieceAppended) {
  std::string source;
  for (int i = 0; i < 200; ++i) source += static_cast<char>('!' + i % 90);
  TextBuffer buffer;
  std::string expected;
  for (int round = 0; round < 3; ++round)
    for (size_t n = 0; n <= 40; ++n) {
      const std::string_view piece = std::string_view(source).substr(n % 7, n);
      buffer.append(piece);
      expected.append(piece);
      ASSERT_EQ(buffer.view(), expected) << "piece of " << n;
    }
  buffer.append(source);
  expected += source;
  EXPECT_EQ(buffer.str(), expected);

  const size_t capacity = buffer.capacity();
  buffer.clear();
  buffer.append("again");
  EXPECT_EQ(buffer.view(), "again");
  EXPECT_EQ(buffer.capacity(), capacity);
}

}  // namespace
}  // namespace qv::llm
