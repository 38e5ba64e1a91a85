/*
 * Splits script source into names, numbers, texts and punctuation for a small subset of
 * JavaScript: declarations and literals. The Reader walks the source once, skipping blanks and
 * comments before each token and choosing the token's kind by its first character. It is all or
 * nothing: the first thing outside the subset makes the whole read return nullopt, so a caller
 * never sees a partial list. Texts come out decoded, while numbers keep their source spelling.
 */
#include "generation/smart_slide/script_tokens.hpp"

#include "util/utf8.hpp"

namespace qv::generation {

namespace {

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; }
bool is_script_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_part(char c) { return is_name_start(c) || is_script_digit(c); }

int script_hex_value(char c) {
  if (is_script_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // The position is never reset, so a Reader serves one run. Each branch must move past what it
  // read, or the loop would not end.
  std::optional<std::vector<ScriptToken>> run() {
    std::vector<ScriptToken> out;
    while (skip_blanks_and_comments()) {
      const char c = s_[i_];
      if (is_name_start(c)) {
        const std::size_t start = i_;
        while (i_ < s_.size() && is_name_part(s_[i_])) ++i_;
        out.push_back({ScriptToken::Kind::name, std::string(s_.substr(start, i_ - start))});
      } else if (is_script_digit(c) || (c == '.' && i_ + 1 < s_.size() && is_script_digit(s_[i_ + 1]))) {
        auto number = read_number();
        if (!number) return std::nullopt;
        out.push_back({ScriptToken::Kind::number, std::move(*number)});
      } else if (c == '\'' || c == '"') {
        auto text = read_text(c);
        if (!text) return std::nullopt;
        out.push_back({ScriptToken::Kind::text, std::move(*text)});
      } else if (c == '=' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
        out.push_back({ScriptToken::Kind::punctuation, "=>"});
        i_ += 2;
      } else if (std::string_view("(){}[],:;.=-+").find(c) != std::string_view::npos) {
        // "==" or "=-" are operators of code, not of a declaration or a literal.
        if (c == '=' && i_ + 1 < s_.size() && s_[i_ + 1] == '=') return std::nullopt;
        out.push_back({ScriptToken::Kind::punctuation, std::string(1, c)});
        ++i_;
      } else {
        // Backquotes, slashes that open no comment, other operators and non-ASCII characters
        // outside texts end up here.
        return std::nullopt;
      }
    }
    if (failed_) return std::nullopt;
    return out;
  }

 private:
  // False at the end of the source (or at an unterminated comment, which fails the read).
  bool skip_blanks_and_comments() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (s_.substr(i_, 2) == "//") {
        const auto end = s_.find('\n', i_);
        i_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else if (s_.substr(i_, 2) == "/*") {
        const auto end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) {
          failed_ = true;
          return false;
        }
        i_ = end + 2;
      } else {
        return true;
      }
    }
    return false;
  }

  // Takes digits, an optional fraction and an optional exponent, and returns them as written:
  // "1.5e-3" stays that text. A sign in front is not part of it, so "-3" gives punctuation "-" and
  // number "3".
  std::optional<std::string> read_number() {
    const std::size_t start = i_;
    while (i_ < s_.size() && is_script_digit(s_[i_])) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      while (i_ < s_.size() && is_script_digit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      // An exponent needs at least one digit, so "1e" and "1e+" are refused.
      if (i_ >= s_.size() || !is_script_digit(s_[i_])) return std::nullopt;
      while (i_ < s_.size() && is_script_digit(s_[i_])) ++i_;
    }
    // "0x10", "1n", "2px" and the like are no plain numbers.
    if (i_ < s_.size() && (is_name_part(s_[i_]) || s_[i_] == '.')) return std::nullopt;
    return std::string(s_.substr(start, i_ - start));
  }

  // Reads exactly `count` hex digits and moves on only if all of them are valid. For "41" the
  // value goes 4, then 4 * 16 + 1 = 65, the letter A.
  std::optional<char32_t> hex_digits(std::size_t count) {
    if (i_ + count > s_.size()) return std::nullopt;
    char32_t v = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const int h = script_hex_value(s_[i_ + k]);
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(h);
    }
    i_ += count;
    return v;
  }

  // A \u escape after the "u": four digits or a braced code point.
  std::optional<char32_t> unicode_escape() {
    if (i_ < s_.size() && s_[i_] == '{') {
      const auto close = s_.find('}', i_);
      // Between one and six digits may stand in the braces, which also keeps the value well inside
      // 32 bits; the range check below then stops at 0x10FFFF.
      if (close == std::string_view::npos || close == i_ + 1 || close - i_ - 1 > 6) return std::nullopt;
      ++i_;
      auto v = hex_digits(close - i_);
      ++i_;
      if (!v || *v > 0x10FFFF) return std::nullopt;
      return v;
    }
    return hex_digits(4);
  }

  // Starts on the opening quote and ends just past the matching one, returning the decoded content
  // without quotes. The other kind of quote is an ordinary character inside, and an unclosed text
  // fails.
  std::optional<std::string> read_text(char quote) {
    std::string out;
    ++i_;
    while (true) {
      if (i_ >= s_.size()) return std::nullopt;
      const char c = s_[i_];
      if (c == quote) {
        ++i_;
        return out;
      }
      // A raw line break may not stand in a quoted text; only one after a backslash is accepted,
      // and it adds nothing to the result.
      if (c == '\n' || c == '\r') return std::nullopt;
      if (c != '\\') {
        out.push_back(c);
        ++i_;
        continue;
      }
      if (++i_ >= s_.size()) return std::nullopt;
      const char e = s_[i_++];
      std::optional<char32_t> cp;
      switch (e) {
        case 'n': out.push_back('\n'); continue;
        case 't': out.push_back('\t'); continue;
        case 'r': out.push_back('\r'); continue;
        case 'b': out.push_back('\b'); continue;
        case 'f': out.push_back('\f'); continue;
        case 'v': out.push_back('\v'); continue;
        case '0':
          if (i_ < s_.size() && is_script_digit(s_[i_])) return std::nullopt;  // old octal escapes
          out.push_back('\0');
          continue;
        case '\n': continue;  // a continued line
        case '\r':
          // A Windows line end counts as one continued line, so its "\n" is consumed too and does
          // not reach the raw line break check.
          if (i_ < s_.size() && s_[i_] == '\n') ++i_;
          continue;
        case 'x': cp = hex_digits(2); break;
        case 'u': {
          cp = unicode_escape();
          // A high surrogate joins the low one that must follow it.
          if (cp && *cp >= 0xD800 && *cp <= 0xDBFF) {
            if (s_.substr(i_, 2) != "\\u") return std::nullopt;
            i_ += 2;
            const auto low = hex_digits(4);
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          } else if (cp && *cp >= 0xDC00 && *cp <= 0xDFFF) {
            return std::nullopt;
          }
          break;
        }
        default:
          if (is_script_digit(e)) return std::nullopt;
          out.push_back(e);  // \' \" \\ \/ and any other character standing for itself
          continue;
      }
      if (!cp) return std::nullopt;
      util::utf8::append(out, *cp);
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool failed_ = false;
};

}  // namespace

std::optional<std::vector<ScriptToken>> script_tokens(std::string_view source) { return Reader(source).run(); }

}  // namespace qv::generation
