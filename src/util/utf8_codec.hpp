#pragma once
// The UTF-8 decoder and encoder every text path of the system shares (utf8.hpp's decode and
// append are these). Header-only, so that the JSON writers, which sit below util in the build,
// use this one copy as well.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::util::utf8 {

// Decodes one code point at s[i] and advances i. An invalid or cut-off sequence decodes as one
// U+FFFD for its longest valid beginning (a stray byte is one U+FFFD on its own).
inline char32_t decode_code_point(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Well-formed sequences: the lead byte fixes the length and the range of the second byte.
  int length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = b0 & (0xFF >> (length + 1));
  size_t k = 1;
  for (; k < static_cast<size_t>(length); ++k) {
    if (i + k >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) break;
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  // A cut-off or broken sequence becomes one U+FFFD for its longest valid beginning (the usual
  // "maximal subpart" replacement), and decoding resumes at the byte that broke it.
  i += k;
  return k == static_cast<size_t>(length) ? cp : 0xFFFD;
}

// Writes the UTF-8 form of one code point at `out`, which has room for four bytes; returns
// the end of what was written.
inline char* encode_code_point(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Appends the UTF-8 form of one code point.
inline void append_code_point(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encode_code_point(bytes, cp));
}

}  // namespace qv::util::utf8
