/*
 * Turns a Json tree into text in one recursive walk that appends to a single growing string. The
 * dumps_* functions differ only in the options they hand to write(), which runs a Writer from the
 * root; strings and floats go through append_string_literal and append_float. Carried nodes are
 * copied in verbatim or parsed and walked, depending on those options. The transcoder in
 * spaced_to_compact.cpp accepts exactly what dumps_spaced produces in ASCII, so separators,
 * escapes and number layout must change in both places together.
 */
#include "json/writers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "json/parse.hpp"
#include "json/stored_text.hpp"
#include "util/utf8_codec.hpp"

namespace qv::json {
namespace {

// Lower case matters: hex_digit in spaced_to_compact.cpp takes no capitals.
constexpr char kHex[] = "0123456789abcdef";

// ASCII written as it is inside a string literal: all but the quote, the backslash and the
// control characters.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  // 0x7F counts as plain; bytes from 0x80 up stay false so that they reach the decoder.
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<size_t>(c)] = true;
  plain['"'] = plain['\\'] = false;
  return plain;
}();

// Writes exactly four digits, so cp must not exceed 0xFFFF; larger code points are split into
// surrogates by the caller.
void append_u_escape(std::string& out, unsigned cp) {
  out += "\\u";
  out += kHex[(cp >> 12) & 0xF];
  out += kHex[(cp >> 8) & 0xF];
  out += kHex[(cp >> 4) & 0xF];
  out += kHex[cp & 0xF];
}

struct Writer {
  const WriteOptions& o;
  std::string out;

  // Needs indent >= 0, which callers test first: a negative product would turn into a huge size_t.
  // Indent 0 gives line breaks without spaces.
  void newline(int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth * o.indent), ' ');
  }

  void value(const Json& v, int depth) {
    switch (v.type()) {
      case Json::value_t::null: out += "null"; break;
      case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
      case Json::value_t::number_integer: {
        // The longest value, -9223372036854775808, takes 20 characters; to_chars adds no
        // terminator, hence the length from r.ptr.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
        out.append(buf, r.ptr);
        break;
      }
      case Json::value_t::number_unsigned: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
        out.append(buf, r.ptr);
        break;
      }
      case Json::value_t::number_float: append_float(out, v.get<double>()); break;
      case Json::value_t::string:
        append_string_literal(out, v.get_ref<const std::string&>(), o.ensure_ascii);
        break;
      case Json::value_t::array: {
        // Leaving before newline() keeps an empty array on one line in the indented form.
        if (v.empty()) { out += "[]"; break; }
        out += '[';
        bool first = true;
        for (const auto& item : v) {
          // When indenting, a bare comma is used so that a separator such as ", " leaves no blank
          // at the line's end.
          if (!first) out += o.indent >= 0 ? std::string_view(",") : o.item_separator;
          first = false;
          if (o.indent >= 0) newline(depth + 1);
          value(item, depth + 1);
        }
        if (o.indent >= 0) newline(depth);
        out += ']';
        break;
      }
      case Json::value_t::object: {
        if (v.empty()) { out += "{}"; break; }
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (!first) out += o.indent >= 0 ? std::string_view(",") : o.item_separator;
          first = false;
          if (o.indent >= 0) newline(depth + 1);
          append_string_literal(out, it.key(), o.ensure_ascii);
          out += o.key_separator;
          value(it.value(), depth + 1);
        }
        if (o.indent >= 0) newline(depth);
        out += '}';
        break;
      }
      case Json::value_t::binary:
        if (!is_carried(v)) {
          out += "null";
        } else if (o.indent < 0 && o.item_separator == "," && o.key_separator == ":" && !o.ensure_ascii) {
          // The form the text is kept in.
          out += carried_text(v);
        } else {
          // Passing the same depth lines the parsed value up with its surroundings. The parsed
          // tree holds no binary nodes, so this branch is not entered again beneath it.
          value(parse(carried_text(v)), depth);
        }
        break;
      case Json::value_t::discarded: break;
    }
  }
};

}  // namespace

void append_string_literal(std::string& out, std::string_view s, bool ensure_ascii) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII goes out as it is, a run at a time.
    size_t plain = i;
    while (plain < s.size() && kPlain[static_cast<unsigned char>(s[plain])]) ++plain;
    if (plain > i) {
      out.append(s, i, plain - i);
      i = plain;
      // The run may have reached the end, where s[i] below would be out of range.
      if (i == s.size()) break;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20) append_u_escape(out, c);
          else out += static_cast<char>(c);
      }
      continue;
    }
    // Invalid bytes decode as U+FFFD, so a writer never emits broken text.
    unsigned cp = util::utf8::decode_code_point(s, i);
    if (!ensure_ascii) {
      util::utf8::append_code_point(out, cp);
    } else if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the high ten bits, 0x3D, give d83d and the low ten, 0x200, give
      // de00.
      cp -= 0x10000;
      append_u_escape(out, 0xD800 + (cp >> 10));
      append_u_escape(out, 0xDC00 + (cp & 0x3FF));
    } else {
      append_u_escape(out, cp);
    }
  }
  out += '"';
}

void append_float(std::string& out, double d) {
  // NaN and infinities go first because their to_chars text has no exponent for the layout below
  // to find.
  if (std::isnan(d)) { out += "NaN"; return; }
  if (std::isinf(d)) { out += d < 0 ? "-Infinity" : "Infinity"; return; }
  // Shortest round-trip digits in scientific form, then laid out as Python's repr does:
  // positional for exponents -4 <= e < 16, scientific otherwise.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  bool negative = false;
  if (!sci.empty() && sci[0] == '-') { negative = true; sci.remove_prefix(1); }
  const auto epos = sci.find('e');
  std::string mantissa(sci.substr(0, epos));
  int exponent = 0;
  // from_chars accepts a minus but no plus, so "+" is skipped: "e+05" gives 5, "e-05" gives -5.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  std::string digits;
  for (char ch : mantissa) if (ch != '.') digits += ch;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (negative) out += '-';
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      // 0.00123 is 1.23e-03, so two zeros precede the digits 123.
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // 1500 has digits "15" and exponent 3: four integer places, padded to "1500.0". 123.45 has
      // three, so its digits are split after 123.
      const auto int_len = static_cast<size_t>(exponent + 1);
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len, std::string::npos);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char ebuf[16];  // "e-324" at most; room for any int so no output can be cut
    // At least two exponent digits, as in 1e+16 and 1.5e-07.
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    out += ebuf;
  }
}

// The transcoder compares number tokens with this result, so it must stay identical to what Writer
// emits.
std::string float_repr(double d) {
  std::string s;
  append_float(s, d);
  return s;
}

std::string write(const Json& value, const WriteOptions& options) {
  Writer w{options, {}};
  w.value(value, 0);
  return std::move(w.out);
}

std::string dumps_compact(const Json& value, bool ensure_ascii) {
  return write(value, WriteOptions{",", ":", ensure_ascii, -1});
}

std::string dumps_spaced(const Json& value, bool ensure_ascii) {
  return write(value, WriteOptions{", ", ": ", ensure_ascii, -1});
}

// A negative indent gives a single line with "," and ": " as separators.
std::string dumps_indented(const Json& value, bool ensure_ascii, int indent) {
  return write(value, WriteOptions{",", ": ", ensure_ascii, indent});
}

}  // namespace qv::json
