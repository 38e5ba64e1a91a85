#include "json/spaced_to_compact.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

#include "json/parse.hpp"
#include "json/writers.hpp"
#include "util/utf8_codec.hpp"

namespace qv::json {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the writer uses lower case only
}

// The bytes that end a run of plain string bytes: the closing quote, an escape, and what the
// writer never leaves raw (control characters, bytes beyond ASCII).
constexpr auto kStringStop = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 0x20; ++c) stop[static_cast<size_t>(c)] = true;
  for (int c = 0x80; c < 0x100; ++c) stop[static_cast<size_t>(c)] = true;
  stop['"'] = stop['\\'] = true;
  return stop;
}();

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `token` is "-?I.F" as the writer lays out a double, told from its digits alone: the
// writer gives the shortest digits that read back as the same double, positional for decimal
// exponents -4 to 15. A decimal of at most 15 significant digits reads back as itself, so no
// shorter one names the same double, and its digits are the shortest when they carry no
// leading zero and no trailing zero (but the ".0" of a whole number). Anything else (more
// digits, exponent forms) is left to the full check.
bool is_short_positional_float(std::string_view token) {
  if (!token.empty() && token[0] == '-') token.remove_prefix(1);
  const size_t dot = token.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view whole = token.substr(0, dot);
  const std::string_view fraction = token.substr(dot + 1);
  if (!all_digits(whole) || !all_digits(fraction)) return false;
  if (whole.size() > 1 && whole[0] == '0') return false;
  if (fraction.size() > 1 && fraction.back() == '0') return false;
  if (whole != "0") {
    if (fraction == "0") return whole.size() <= 15;  // at most 15 digits, trailing zeros included
    return whole.size() + fraction.size() <= 15;
  }
  if (fraction == "0") return true;  // zero
  const size_t zeros = fraction.find_first_not_of('0');
  return zeros <= 3 && fraction.size() - zeros <= 15;
}

// Containers still open; an object's keys met so far are keys[first_key...], for the duplicate
// check (one list for all levels, so that objects cost no allocation). Kept by each thread from
// one text to the next: a list rewrites hundreds of texts per answer.
struct Open {
  bool object;
  size_t first_key;
};
struct Scratch {
  std::vector<Open> open;
  std::vector<std::string_view> keys;
};

// What one text left behind is dropped when it grew beyond this (a text of many thousand keys),
// so that no thread keeps it for good.
constexpr size_t KEPT_KEYS = 4096;

// Whether any of the eight bytes in `x` ends a run of plain string bytes (kStringStop): each
// test below may also flag bytes after a true match, never a byte when none matches, so a clear
// answer skips all eight and a flagged one is looked at byte by byte.
bool has_string_stop(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t below_space = (x - ones * 0x20) & ~x & highs;
  return ((x & highs) | below_space | has_zero(x ^ (ones * '"')) | has_zero(x ^ (ones * '\\'))) != 0;
}

// The compact text is never longer than the spaced one (blanks dropped, a six-byte escape
// giving at most three bytes of UTF-8, a twelve-byte pair four), so it is written straight into
// room of the text's size at the end of the output.
class Transcoder {
 public:
  Transcoder(char* out, std::string_view text, Scratch& scratch)
      : w_(out), p_(text.data()), end_(text.data() + text.size()), open_(scratch.open), keys_(scratch.keys) {
    open_.clear();
    keys_.clear();
  }

  bool run() {
    auto& open = open_;
    bool expect_value = true;
    while (true) {
      if (expect_value) {
        if (p_ == end_) return false;
        const char c = *p_;
        if (c == '[' || c == '{') {
          // Deeper than any reader of the system accepts (json/parse.hpp): such text is refused
          // there, and here too, so that it is treated alike wherever it is read.
          if (open.size() >= MAX_NESTING_DEPTH) return false;
          const bool object = c == '{';
          *w_++ = c;
          ++p_;
          if (p_ != end_ && *p_ == (object ? '}' : ']')) {
            *w_++ = *p_++;
            expect_value = false;
          } else {
            open.push_back({object, keys_.size()});
            if (object && !key()) return false;
            continue;
          }
        } else if (!scalar()) {
          return false;
        }
        expect_value = false;
      }
      // After a value: the end of the text, ", " before the next item, or a closing bracket.
      if (open.empty()) return p_ == end_;
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == ',') {
        if (end_ - p_ < 2 || p_[1] != ' ') return false;
        *w_++ = ',';
        p_ += 2;
        if (open.back().object && !key()) return false;
        expect_value = true;
      } else if (c == (open.back().object ? '}' : ']')) {
        if (open.back().object && has_duplicates(open.back().first_key)) return false;
        keys_.resize(open.back().first_key);
        *w_++ = c;
        ++p_;
        open.pop_back();
      } else {
        return false;
      }
    }
  }

  char* written() const { return w_; }

 private:
  void copy(const char* from, const char* to) {
    const auto n = static_cast<size_t>(to - from);
    std::memcpy(w_, from, n);
    w_ += n;
  }

  // A key, then ": ".
  bool key() {
    const char* start = p_;
    if (p_ == end_ || *p_ != '"' || !string()) return false;
    keys_.emplace_back(start, static_cast<size_t>(p_ - start));
    if (end_ - p_ < 2 || p_[0] != ':' || p_[1] != ' ') return false;
    *w_++ = ':';
    p_ += 2;
    return true;
  }

  // The writer never repeats a key; a reader keeps one of the repeated members, so such text
  // would not come out the same. Canonical escapes make equal keys equal texts.
  bool has_duplicates(size_t first) {
    const auto begin = keys_.begin() + static_cast<std::ptrdiff_t>(first);
    if (keys_.size() - first <= 16) {
      for (auto i = begin; i != keys_.end(); ++i)
        if (std::find(i + 1, keys_.end(), *i) != keys_.end()) return true;
      return false;
    }
    std::sort(begin, keys_.end());
    return std::adjacent_find(begin, keys_.end()) != keys_.end();
  }

  bool word(std::string_view w) {
    if (static_cast<size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
    copy(p_, p_ + w.size());
    p_ += w.size();
    return true;
  }

  bool scalar() {
    switch (*p_) {
      case '"': return string();
      case 'n': return word("null");
      case 't': return word("true");
      case 'f': return word("false");
      default: return number();
    }
  }

  bool number() {
    const char* start = p_;
    bool is_float = false;
    while (p_ != end_) {
      const char c = *p_;
      if (c == '.' || c == 'e' || c == 'E') is_float = true;
      else if (!((c >= '0' && c <= '9') || c == '-' || c == '+')) break;
      ++p_;
    }
    const std::string_view token(start, static_cast<size_t>(p_ - start));
    if (token.empty()) return false;
    if (is_float) {
      // Only the writer's own form of the value it stands for. Most stored floats (positions,
      // sizes, scales) are short positional decimals whose form can be told from the digits
      // alone; the others are read and written again to compare.
      if (!is_short_positional_float(token)) {
        double d = 0;
        const auto r = std::from_chars(token.data(), token.data() + token.size(), d);
        if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return false;
        if (float_repr(d) != token) return false;
      }
    } else {
      // -?(0|[1-9][0-9]*), within the 64-bit range a reader keeps as an integer; "-0" is read
      // as 0.
      const bool negative = token[0] == '-';
      const std::string_view digits = token.substr(negative ? 1 : 0);
      if (!all_digits(digits) || (digits[0] == '0' && (digits.size() > 1 || negative))) return false;
      if (digits.size() >= 19) {  // below 10^18 every digit string is in range
        if (negative) {
          std::int64_t v = 0;
          const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
          if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return false;
        } else {
          std::uint64_t v = 0;
          const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
          if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
        }
      }
    }
    copy(start, p_);
    return true;
  }

  bool u_escape(unsigned& cp) {
    // At the "u" of "\u".
    if (end_ - p_ < 5) return false;
    cp = 0;
    for (int k = 1; k <= 4; ++k) {
      const int d = hex_digit(p_[k]);
      if (d < 0) return false;
      cp = cp * 16 + static_cast<unsigned>(d);
    }
    p_ += 5;
    return true;
  }

  // A string literal in the writer's ASCII form, written with raw UTF-8. Runs of plain bytes
  // are skipped eight at a time while none of them ends the run, and copied whole.
  bool string() {
    const char* run = p_;  // start of the bytes copied as they are, the opening quote included
    ++p_;
    while (true) {
      while (end_ - p_ >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, p_, 8);
        if (has_string_stop(eight)) break;
        p_ += 8;
      }
      while (p_ != end_ && !kStringStop[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        copy(run, p_);
        return true;
      }
      if (c != '\\') return false;  // a control character or a raw byte beyond ASCII
      if (end_ - p_ < 2) return false;
      const char e = p_[1];
      if (e == '"' || e == '\\' || e == 'n' || e == 'r' || e == 't' || e == 'b' || e == 'f') {
        p_ += 2;
        continue;
      }
      if (e != 'u') return false;
      const char* escape = p_;
      ++p_;
      unsigned cp = 0;
      if (!u_escape(cp)) return false;
      if (cp < 0x20) {
        // Kept as an escape by both forms, but only for the characters without a short one.
        if (cp == '\n' || cp == '\r' || cp == '\t' || cp == '\b' || cp == '\f') return false;
        continue;
      }
      if (cp < 0x80) return false;  // the writer writes ASCII as it is
      if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
        ++p_;
        unsigned low = 0;
        if (!u_escape(low) || low < 0xDC00 || low > 0xDFFF) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      copy(run, escape);
      w_ = util::utf8::encode_code_point(w_, cp);
      run = p_;
    }
  }

  char* w_;
  const char* p_;
  const char* const end_;
  std::vector<Open>& open_;
  std::vector<std::string_view>& keys_;
};

}  // namespace

bool append_compact_from_spaced(std::string& out, std::string_view text) {
  thread_local Scratch scratch;
  const size_t size = out.size();
  out.resize(size + text.size());
  Transcoder transcoder(out.data() + size, text, scratch);
  const bool done = transcoder.run();
  if (scratch.keys.capacity() > KEPT_KEYS) scratch.keys = {};
  if (scratch.open.capacity() > MAX_NESTING_DEPTH) scratch.open = {};
  out.resize(done ? static_cast<size_t>(transcoder.written() - out.data()) : size);
  return done;
}

}  // namespace qv::json
