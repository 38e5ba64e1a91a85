#include "json/spaced_to_compact.hpp"

#include <algorithm>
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
      // Only the writer's own form of the value it stands for.
      double d = 0;
      const auto r = std::from_chars(token.data(), token.data() + token.size(), d);
      if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return false;
      if (float_repr(d) != token) return false;
    } else {
      // -?(0|[1-9][0-9]*), within the 64-bit range a reader keeps as an integer; "-0" is read
      // as 0.
      const bool negative = token[0] == '-';
      const std::string_view digits = token.substr(negative ? 1 : 0);
      if (digits.empty() || (digits[0] == '0' && (digits.size() > 1 || negative))) return false;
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
    out_ += token;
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

  // A string literal in the writer's ASCII form, written with raw UTF-8.
  bool string() {
    out_ += '"';
    ++pos_;
    size_t run = pos_;  // start of the bytes copied as they are
    while (true) {
      if (at_end()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        out_.append(text_, run, pos_ - run);
        out_ += '"';
        ++pos_;
        return true;
      }
      if (c < 0x20 || c >= 0x80) return false;
      if (c != '\\') {
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= text_.size()) return false;
      const char e = text_[pos_ + 1];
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
        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return false;
        ++pos_;
        unsigned low = 0;
        if (!u_escape(low) || low < 0xDC00 || low > 0xDFFF) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      out_.append(text_, run, escape - run);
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
