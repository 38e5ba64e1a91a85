#include "json/spaced_to_compact.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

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

class Transcoder {
 public:
  Transcoder(std::string& out, std::string_view text) : out_(out), text_(text) {}

  bool run() {
    // Containers still open; an object's keys met so far are keys_[first_key...], for the
    // duplicate check (one list for all levels, so that objects cost no allocation).
    struct Open {
      bool object;
      size_t first_key;
    };
    std::vector<Open> open;
    bool expect_value = true;
    while (true) {
      if (expect_value) {
        if (at_end()) return false;
        const char c = text_[pos_];
        if (c == '[' || c == '{') {
          const bool object = c == '{';
          out_ += c;
          ++pos_;
          if (!at_end() && text_[pos_] == (object ? '}' : ']')) {
            out_ += text_[pos_++];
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
      if (open.empty()) return at_end();
      if (at_end()) return false;
      const char c = text_[pos_];
      if (c == ',') {
        if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != ' ') return false;
        out_ += ',';
        pos_ += 2;
        if (open.back().object && !key()) return false;
        expect_value = true;
      } else if (c == (open.back().object ? '}' : ']')) {
        if (open.back().object && has_duplicates(open.back().first_key)) return false;
        keys_.resize(open.back().first_key);
        out_ += c;
        ++pos_;
        open.pop_back();
      } else {
        return false;
      }
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }

  // A key, then ": ".
  bool key() {
    const size_t start = pos_;
    if (at_end() || text_[pos_] != '"' || !string()) return false;
    keys_.push_back(text_.substr(start, pos_ - start));
    if (pos_ + 1 >= text_.size() || text_[pos_] != ':' || text_[pos_ + 1] != ' ') return false;
    out_ += ':';
    pos_ += 2;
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

  bool scalar() {
    const char c = text_[pos_];
    if (c == '"') return string();
    for (std::string_view word : {std::string_view("null"), std::string_view("true"), std::string_view("false")}) {
      if (text_.substr(pos_, word.size()) == word) {
        out_ += word;
        pos_ += word.size();
        return true;
      }
    }
    return number();
  }

  bool number() {
    const size_t start = pos_;
    bool is_float = false;
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == '.' || c == 'e' || c == 'E') is_float = true;
      else if (!((c >= '0' && c <= '9') || c == '-' || c == '+')) break;
      ++pos_;
    }
    const std::string_view token = text_.substr(start, pos_ - start);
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
    out_.append(token);
    return true;
  }

  bool u_escape(unsigned& cp) {
    // At the "u" of "\u".
    if (pos_ + 5 > text_.size()) return false;
    cp = 0;
    for (size_t k = 1; k <= 4; ++k) {
      const int d = hex_digit(text_[pos_ + k]);
      if (d < 0) return false;
      cp = cp * 16 + static_cast<unsigned>(d);
    }
    pos_ += 5;
    return true;
  }

  // A string literal in the writer's ASCII form, written with raw UTF-8. Runs of plain bytes
  // are found by table and copied whole.
  bool string() {
    ++pos_;
    size_t run = pos_ - 1;  // start of the bytes copied as they are, the opening quote included
    const char* const data = text_.data();
    const size_t size = text_.size();
    while (true) {
      while (pos_ < size && !kStringStop[static_cast<unsigned char>(data[pos_])]) ++pos_;
      if (pos_ >= size) return false;
      const auto c = static_cast<unsigned char>(data[pos_]);
      if (c == '"') {
        ++pos_;
        out_.append(data + run, pos_ - run);
        return true;
      }
      if (c != '\\') return false;  // a control character or a raw byte beyond ASCII
      if (pos_ + 1 >= size) return false;
      const char e = data[pos_ + 1];
      if (e == '"' || e == '\\' || e == 'n' || e == 'r' || e == 't' || e == 'b' || e == 'f') {
        pos_ += 2;
        continue;
      }
      if (e != 'u') return false;
      const size_t escape = pos_;
      ++pos_;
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
        if (pos_ + 1 >= size || data[pos_] != '\\' || data[pos_ + 1] != 'u') return false;
        ++pos_;
        unsigned low = 0;
        if (!u_escape(low) || low < 0xDC00 || low > 0xDFFF) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      out_.append(data + run, escape - run);
      util::utf8::append_code_point(out_, cp);
      run = pos_;
    }
  }

  std::string& out_;
  std::string_view text_;
  size_t pos_ = 0;
  std::vector<std::string_view> keys_;
};

}  // namespace

bool append_compact_from_spaced(std::string& out, std::string_view text) {
  const size_t size = out.size();
  if (Transcoder(out, text).run()) return true;
  out.resize(size);
  return false;
}

}  // namespace qv::json
