#pragma once
// Strict standard base64 decoded as the text arrives, for file contents too large to hold twice.
// Valid text is what the whole-text decoder of the upload routes accepts: only the standard
// alphabet, at most two "=" and only at the very end, a length that is a multiple of four
// (so no line breaks, no URL-safe letters, no lost padding).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv::util {

class Base64StreamDecoder {
 public:
  // `out` receives the decoded bytes in pieces of up to 64 KiB.
  explicit Base64StreamDecoder(std::function<void(std::string_view)> out);
  void feed(std::string_view text);
  // Hands on what is still buffered; true when the whole text was valid.
  bool finish();
  bool valid_so_far() const noexcept { return valid_; }
  std::uint64_t characters() const noexcept { return characters_; }
  std::uint64_t decoded_bytes() const noexcept { return decoded_; }

 private:
  void flush();

  std::function<void(std::string_view)> out_;
  std::string buffer_;
  unsigned acc_ = 0;
  int bits_ = 0;
  unsigned padding_ = 0;  // "=" seen so far; nothing but "=" may follow the first
  bool valid_ = true;
  std::uint64_t characters_ = 0;
  std::uint64_t decoded_ = 0;
};

}  // namespace qv::util
