/*
 * Renders a JSON value as Python literal text by walking it recursively and appending to one
 * string passed by reference. append_repr picks the form by JSON type and calls itself for array
 * items and object values, while string values and object keys share append_string_repr. Recursion
 * is as deep as the value's nesting.
 */
#include "ai/python_value_repr.hpp"

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "util/utf8.hpp"

namespace qv::ai {
namespace {

// Python's str repr: single quotes unless the text holds a single quote and no double quote;
// control characters escaped; other characters (non-ASCII included) kept as they are.
void append_string_repr(std::string& out, const std::string& s) {
  const bool has_single = s.find('\'') != std::string::npos;
  const bool has_double = s.find('"') != std::string::npos;
  // The text it's is written "it's", and say "hi" is written 'say "hi"'. With both kinds present,
  // single quotes are used and each inner one gets a backslash.
  const char quote = has_single && !has_double ? '"' : '\'';
  out += quote;
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    // decode moves i past one character, so the bytes from start to i are that character, and the
    // last branch can copy them unchanged.
    const char32_t cp = util::utf8::decode(s, i);
    if (cp == U'\\') {
      out += "\\\\";
    } else if (cp == static_cast<char32_t>(quote)) {
      out += '\\';
      out += quote;
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      // Two digits are enough because only codes below 0x20 and 0x7f get here: 0x1b becomes \x1b.
      out += hex[(cp >> 4) & 0xf];
      out += hex[cp & 0xf];
    } else {
      out.append(s, start, i - start);
    }
  }
  out += quote;
}

void append_repr(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "None"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "True" : "False"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<long long>()); break;
    // Unsigned values have their own case so that numbers above the signed 64-bit maximum print in
    // full.
    case Json::value_t::number_unsigned: out += std::to_string(v.get<unsigned long long>()); break;
    case Json::value_t::number_float: json::append_float(out, v.get<double>()); break;
    case Json::value_t::string: append_string_repr(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        append_repr(out, item);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ", ";
        first = false;
        append_string_repr(out, key);
        out += ": ";
        append_repr(out, item);
      }
      out += '}';
      break;
    }
    // Binary and discarded values are what is left, and they use the library's own dump.
    default: out += v.dump(); break;
  }
}

}  // namespace

std::string python_value_repr(const Json& value) {
  std::string out;
  append_repr(out, value);
  return out;
}

}  // namespace qv::ai
