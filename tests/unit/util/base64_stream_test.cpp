// The piecewise base64 decoder accepts exactly the texts the whole-text upload decoder accepted
// (standard alphabet, padding only at the end, a length that is a multiple of four) and gives
// the same bytes, wherever the text is cut.
#include <gtest/gtest.h>

#include <random>

#include "util/base64_stream.hpp"
#include "util/crypto.hpp"

namespace qv::util {
namespace {

// The reference answer. The length rule is applied here first, so "QQ" (two characters) is refused
// whatever base64_decode would make of it.
std::optional<std::string> whole_text_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  return crypto::base64_decode(text);
}

// The last piece may be shorter, since substr stops at the end; an empty text feeds nothing and
// goes straight to finish(). The counters are compared only for accepted texts.
std::optional<std::string> piecewise_decode(std::string_view text, std::size_t piece) {
  std::string out;
  Base64StreamDecoder decoder([&out](std::string_view bytes) { out.append(bytes); });
  for (std::size_t at = 0; at < text.size(); at += piece) decoder.feed(text.substr(at, piece));
  if (!decoder.finish()) return std::nullopt;
  EXPECT_EQ(decoder.decoded_bytes(), out.size());
  EXPECT_EQ(decoder.characters(), text.size());
  return out;
}

TEST(Base64StreamDecoder, AcceptsWhatTheWholeTextDecoderAccepts) {
  std::vector<std::string> texts = {"",         "QQ==",     "QUI=",      "QUJD",     "QUJDRA==", "Q",
                                    "QQ=",      "QQ",       "Q===",      "====",     "QQ==QQ==", "QU JD",
                                    "QUJD\n",   "QU=D",     "-_==",      "QUJ\xC3\xA9", "AAAA====", "QUJD=",
                                    "QR==",     "QUJ/+w==", "\x00QUJ"};
  // The fixed seed repeats the same bytes in each run. Lengths 0 to 69 cover all remainders modulo
  // three, so the texts end in no, one or two padding characters.
  std::mt19937 random(7);
  for (std::size_t n = 0; n < 70; ++n) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    texts.push_back(crypto::base64_encode(bytes));
  }
  for (const auto& text : texts) {
    const auto expected = whole_text_decode(text);
    // Pieces of 1 and 3 cut inside the groups of four, so characters must be carried from one feed
    // to the next; 1000 takes each text whole.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}})
      EXPECT_EQ(piecewise_decode(text, piece), expected) << '"' << text << "\" piece " << piece;
  }
}

TEST(Base64StreamDecoder, HandsOnLargeOutputsInBoundedPieces) {
  const std::string bytes(300'000, 'x');
  const std::string text = crypto::base64_encode(bytes);
  std::size_t largest = 0, total = 0;
  Base64StreamDecoder decoder([&](std::string_view piece) {
    largest = std::max(largest, piece.size());
    total += piece.size();
  });
  decoder.feed(text);
  ASSERT_TRUE(decoder.finish());
  EXPECT_EQ(total, bytes.size());
  // The 400,000 characters went in with one feed, so the bound must come from the decoder itself.
  EXPECT_LE(largest, 64u * 1024u);
}

}  // namespace
}  // namespace qv::util
