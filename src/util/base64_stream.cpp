/*
 * Turns base64 text into bytes as it arrives, holding at most one piece in memory. feed() may cut
 * the text anywhere, because the bit accumulator and padding count carry over between calls.
 * Pieces go out before the end is known, so only the result of finish() tells whether they were
 * good.
 */
#include "util/base64_stream.hpp"

#include <array>

namespace qv::util {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

constexpr std::array<signed char, 256> make_table() {
  std::array<signed char, 256> table{};
  for (auto& v : table) v = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

Base64StreamDecoder::Base64StreamDecoder(std::function<void(std::string_view)> out) : out_(std::move(out)) {
  buffer_.reserve(kPiece);
}

void Base64StreamDecoder::feed(std::string_view text) {
  characters_ += text.size();
  if (!valid_) return;  // only the count matters now
  for (const char c : text) {
    if (c == '=') {
      if (++padding_ > 2) valid_ = false;
      continue;
    }
    const int v = kTable[static_cast<unsigned char>(c)];
    // Any alphabet character after a "=" is an error, even in a later feed().
    if (v < 0 || padding_ > 0) {
      valid_ = false;
      return;
    }
    acc_ = (acc_ << 6) | static_cast<unsigned>(v);
    bits_ += 6;
    // For "TW", 19 and 22 give 12 bits with value 1238; shifting right by 4 yields 77, "M", and 4
    // bits wait.
    if (bits_ >= 8) {
      bits_ -= 8;
      buffer_.push_back(static_cast<char>((acc_ >> bits_) & 0xFF));
      if (buffer_.size() >= kPiece) flush();
    }
  }
}

bool Base64StreamDecoder::finish() {
  if (characters_ % 4 != 0) valid_ = false;
  if (valid_) flush();
  buffer_.clear();
  return valid_;
}

void Base64StreamDecoder::flush() {
  if (buffer_.empty()) return;
  decoded_ += buffer_.size();
  out_(buffer_);
  buffer_.clear();
}

}  // namespace qv::util
