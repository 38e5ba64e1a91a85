/*
 * Walks UTF-8 text one code point at a time to strip, split, join, cut and convert it. The loops
 * share one pattern: decode moves a byte index past a code point, and the original bytes between
 * the old and new index are kept or dropped. Stripping and splitting copy those bytes rather than
 * re-encode them, so invalid bytes in a word pass through unchanged.
 */
#include "util/utf8.hpp"

#include "util/utf8_codec.hpp"

namespace qv::util::utf8 {

char32_t decode(std::string_view s, size_t& i) { return decode_code_point(s, i); }

void append(std::string& out, char32_t cp) { append_code_point(out, cp); }

bool is_valid(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t before = i;
    char32_t cp = decode(s, i);
    if (cp == 0xFFFD) {
      // A genuine U+FFFD is three bytes EF BF BD; a one-byte advance means an invalid byte.
      if (i - before != 3) return false;
    }
  }
  return true;
}

size_t code_point_count(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that are not continuation bytes (10xxxxxx): C3 A9 for é gives one. Nothing is
  // decoded, so stray continuation bytes add nothing here.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool is_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string lstrip(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    if (!is_space(decode(s, j))) break;
    i = j;
  }
  return std::string(s.substr(i));
}

std::string rstrip(std::string_view s) {
  size_t end = 0, i = 0;
  while (i < s.size()) {
    char32_t cp = decode(s, i);
    // end stays just behind the last code point that is not a space, so inner spaces survive: "a b
    // " leaves end at 3.
    if (!is_space(cp)) end = i;
  }
  return std::string(s.substr(0, end));
}

std::string strip(std::string_view s) { return rstrip(lstrip(s)); }

std::vector<std::string> split_whitespace(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp = decode(s, i);
    if (is_space(cp)) {
      // A moved-from string has no promised content, so cur is cleared before the next word.
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur.append(s.substr(start, i - start));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    if (is_space(decode(s, i))) {
      // A gap is only noted here and written before the next word, so leading and trailing runs
      // leave nothing.
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

bool is_blank(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (!is_space(decode(s, i))) return false;
  return true;
}

std::string prefix(std::string_view s, size_t n) {
  // k counts code points and i bytes: two code points of "aéb" end at byte 3.
  size_t i = 0, k = 0;
  while (i < s.size() && k < n) {
    decode(s, i);
    ++k;
  }
  return std::string(s.substr(0, i));
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) out += decode(s, i);
  return out;
}

std::string from_u32(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append(out, c);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace qv::util::utf8
