/*
 * Decodes a JSON request body while it arrives, by recursive descent over a small window of unread
 * bytes, and can send the text of one chosen member to a receiver instead of holding it in memory.
 * Syntax errors throw at once with a position in characters. Well-formed content that cannot be
 * represented only sets a flag, and run() acts on it after the whole body is read, so a later
 * syntax error takes precedence. The methods share the window, the character count and that flag,
 * so a Reader serves one body.
 */
#include "web/json_stream_reader.hpp"

#include <iterator>

#include <nlohmann/json.hpp>

#include "json/object_builder.hpp"
#include "util/utf8.hpp"
#include "web/json_body.hpp"

namespace qv::web {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a digit that is_hex accepts. Setting bit 0x20 lowers a letter: 'B' (0x42) becomes 'b'
// (0x62), giving 1 + 10 = 11.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Where decoded string text goes: into a string, or to a receiver.
struct TextOut {
  // One of the two targets must be set: put() uses pieces whenever text is null.
  std::string* text = nullptr;
  StringPieces* pieces = nullptr;
  std::size_t length = 0;  // bytes written
  void put(std::string_view s) {
    length += s.size();
    if (text) text->append(s);
    else pieces->append(s);
  }
};

class Reader {
 public:
  Reader(BodyReader& body, const StreamedJsonOptions& options) : body_(body), options_(options) {}

  Json run() {
    // Only a body without any bytes gives null here; one of blanks alone fails in value() with
    // "Expecting value".
    if (!fill(1)) return Json();  // an empty body
    if (fill(3) && window_.compare(at_, 3, "\xEF\xBB\xBF") == 0) at_ += 3;  // not counted
    skip_ws();
    Json document = value(0);
    skip_ws();
    if (peek() >= 0) fail(chars_, "Extra data");
    if (unparsable_) raise_unparsable_json_body();
    return document;
  }

 private:
  // Makes `need` bytes available from the current one; false at the end of the body.
  bool fill(std::size_t need) {
    // Loops because a piece may be shorter than needed. Consumed bytes are dropped first, which
    // keeps the window small but moves the rest to the front, so views and indexes into window_ do
    // not survive a call to fill() or peek().
    while (window_.size() - at_ < need) {
      if (ended_) return false;
      window_.erase(0, at_);
      at_ = 0;
      const std::string_view piece = body_.next();
      if (piece.empty()) ended_ = true;
      window_.append(piece);
    }
    return true;
  }

  // Gives the byte as 0 to 255, or -1 at the end of the body; the unsigned cast keeps bytes from
  // 0x80 up apart from that -1.
  int peek(std::size_t ahead = 0) {
    return fill(ahead + 1) ? static_cast<unsigned char>(window_[at_ + ahead]) : -1;
  }

  // Consumes n available bytes, counting characters as the reference decoder's positions do.
  void advance(std::size_t n = 1) {
    // UTF-8 continuation bytes are not counted, so a two-byte "é" moves chars_ by one and at_ by
    // two.
    for (std::size_t k = 0; k < n; ++k)
      if ((static_cast<unsigned char>(window_[at_ + k]) & 0xC0) != 0x80) ++chars_;
    at_ += n;
  }

  [[noreturn]] void fail(std::size_t position, const char* message) {
    raise_json_syntax_error(JsonSyntaxError{position, message});
  }

  void skip_ws() {
    for (int c; (c = peek()) == ' ' || c == '\t' || c == '\n' || c == '\r';) ++chars_, ++at_;
  }

  bool starts_with(std::string_view word) {
    return fill(word.size()) && window_.compare(at_, word.size(), word) == 0;
  }

  // depth is the number of containers already open. With max_depth 2, "[[1]]" passes and "[[["
  // fails at position 2. The limit also bounds the recursion through array() and object().
  Json value(std::size_t depth) {
    const int c = peek();
    if (c < 0) fail(chars_, "Expecting value");
    if (c == '"') {
      std::string text;
      TextOut out{&text};
      string(out);
      // Checked on the complete text, because a multi-byte character may be split between two
      // pieces of the body.
      if (!util::utf8::is_valid(text)) unparsable_ = true;
      return Json(std::move(text));
    }
    if (c == '{' || c == '[') {
      if (depth >= options_.max_depth) fail(chars_, "Maximum nesting depth exceeded");
      return c == '{' ? object(depth + 1) : array(depth + 1);
    }
    static constexpr std::string_view kWords[] = {"null", "true", "false", "NaN", "Infinity", "-Infinity"};
    for (std::size_t w = 0; w < std::size(kWords); ++w) {
      // A '-' also starts "-Infinity"; for "-5" the full comparison fails and the loop falls
      // through to number().
      if (c != kWords[w][0] || !starts_with(kWords[w])) continue;
      advance(kWords[w].size());
      if (w == 0) return Json();
      if (w <= 2) return Json(w == 1);
      unparsable_ = true;  // well formed, but no JSON value
      return Json();
    }
    return number();
  }

  // -?(0|[1-9]\d*)(\.\d+)?([eE][-+]?\d+)?; a "." or exponent without digits ends the number.
  Json number() {
    // Errors point at the first character of the token: a lone "-" is reported at the minus sign.
    const std::size_t start = chars_;
    std::string token;
    auto take = [&] {
      token.push_back(static_cast<char>(peek()));
      advance();
    };
    if (peek() == '-') take();
    if (!is_digit(peek())) fail(start, "Expecting value");
    // A leading zero ends the integer part, so "012" yields 0 and the caller then reports the "1"
    // as extra data or a missing delimiter.
    if (peek() == '0') {
      take();
    } else {
      while (is_digit(peek())) take();
    }
    if (peek() == '.' && is_digit(peek(1))) {
      take();
      while (is_digit(peek())) take();
    }
    if (peek() == 'e' || peek() == 'E') {
      const std::size_t sign = (peek(1) == '+' || peek(1) == '-') ? 1 : 0;
      if (is_digit(peek(1 + sign))) {
        take();
        if (sign) take();
        while (is_digit(peek())) take();
      }
    }
    try {
      return Json::parse(token);
    } catch (const nlohmann::json::exception&) {
      unparsable_ = true;  // a number out of every range
      return Json();
    }
  }

  Json array(std::size_t depth) {
    advance();
    Json items = Json::array();
    skip_ws();
    if (peek() == ']') {
      advance();
      return items;
    }
    for (;;) {
      items.push_back(value(depth));
      skip_ws();
      const int c = peek();
      if (c == ']') {
        advance();
        return items;
      }
      if (c != ',') fail(chars_, "Expecting ',' delimiter");
      advance();
      // The loop goes straight to value(), so a bracket after a comma is refused: "[1,]" gives
      // "Expecting value" at position 3.
      skip_ws();
    }
  }

  Json object(std::size_t depth) {
    advance();
    json::ObjectBuilder members;
    skip_ws();
    if (peek() == '}') {
      advance();
      return members.take();
    }
    for (;;) {
      if (peek() != '"') fail(chars_, "Expecting property name enclosed in double quotes");
      std::string key;
      TextOut key_out{&key};
      string(key_out);
      if (!util::utf8::is_valid(key)) unparsable_ = true;
      skip_ws();
      if (peek() != ':') fail(chars_, "Expecting ':' delimiter");
      advance();
      skip_ws();
      // The key is compared after its escapes are decoded, and at every depth. A value that is not
      // a string takes the ordinary path.
      if (peek() == '"' && options_.open && key == options_.streamed_member) {
        Json text = streamed();
        members.set(std::move(key), std::move(text));
      } else {
        Json item = value(depth);
        members.set(std::move(key), std::move(item));
      }
      skip_ws();
      const int c = peek();
      if (c == '}') {
        advance();
        return members.take();
      }
      if (c != ',') fail(chars_, "Expecting ',' delimiter");
      advance();
      skip_ws();
    }
  }

  Json streamed() {
    // Numbers the streamed strings from 0 in the order they appear in the body.
    const std::size_t n = streamed_count_++;
    std::unique_ptr<StringPieces> pieces = options_.open(n);
    TextOut out{nullptr, pieces.get()};
    string(out);
    // Reached only after the closing quote. On a syntax error the exception skips end(), and the
    // receiver is destroyed without it.
    pieces->end();
    return Json(out.length == 0 ? std::string() : pieces->stand_in());
  }

  // A string at the opening quote; its text decoded into `out`.
  void string(TextOut& out) {
    const std::size_t begin = chars_;
    advance();
    for (;;) {
      // The plain run up to the next quote, backslash or control character, in one piece.
      std::size_t end = at_;
      // The run stops at the end of the window, so long text goes out in several pieces and a
      // piece may end inside a multi-byte character.
      while (end < window_.size()) {
        const auto b = static_cast<unsigned char>(window_[end]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++end;
      }
      if (end > at_) {
        out.put(std::string_view(window_).substr(at_, end - at_));
        advance(end - at_);
      }
      const int c = peek();
      if (c < 0) fail(begin, "Unterminated string starting at");
      if (c == '"') {
        advance();
        return;
      }
      if (c < 0x20) fail(chars_, "Invalid control character at");
      if (c != '\\') continue;  // the run ended with the window: read on
      escape(out, begin);
    }
  }

  // A backslash escape at the current byte.
  void escape(TextOut& out, std::size_t string_begin) {
    const int e = peek(1);
    if (e < 0) fail(string_begin, "Unterminated string starting at");
    if (e == 'u') {
      char32_t unit = hex4(0);
      // hex4() has looked at all six bytes without consuming them, so they are in the window here.
      advance(6);
      if (unit >= 0xD800 && unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
        // Only a look ahead: if this is no low surrogate it stays unread, and string() decodes it
        // as an escape of its own.
        const char32_t low = hex4(0);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          advance(6);
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        unparsable_ = true;  // a lone surrogate
        // The replacement lets reading go on to find later syntax errors; run() refuses the
        // document in the end.
        unit = 0xFFFD;
      }
      std::string encoded;
      util::utf8::append(encoded, unit);
      out.put(encoded);
      return;
    }
    char decoded;
    switch (e) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      default: fail(chars_, "Invalid \\escape");
    }
    advance(2);
    out.put(std::string_view(&decoded, 1));
  }

  // The four hexadecimal digits of a \u escape at the current backslash (plus `offset`).
  char32_t hex4(std::size_t offset) {
    char32_t unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
      const int h = peek(offset + k);
      // The end of the body, -1, is no hex digit either, so a cut-off escape gets this message
      // too. The position is that of the "u".
      if (!is_hex(h)) fail(chars_ + 1, "Invalid \\uXXXX escape");
      unit = unit * 16 + static_cast<char32_t>(hex_value(h));
    }
    return unit;
  }

  // Held by reference: the body and the options must outlive the Reader.
  BodyReader& body_;
  const StreamedJsonOptions& options_;
  std::string window_;  // bytes read from the body and not yet consumed, from at_
  std::size_t at_ = 0;
  // Set once next() returns an empty piece; the body is not asked again after that.
  bool ended_ = false;
  std::size_t chars_ = 0;  // characters consumed
  bool unparsable_ = false;
  std::size_t streamed_count_ = 0;
};

}  // namespace

Json read_json_streaming(BodyReader& body, const StreamedJsonOptions& options) {
  return Reader(body, options).run();
}

}  // namespace qv::web
