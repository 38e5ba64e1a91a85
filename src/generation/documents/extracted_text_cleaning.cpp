#include "generation/documents/extracted_text_cleaning.hpp"

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::generation {

namespace {

using Json = nlohmann::ordered_json;

bool opens_object(std::string_view text) {
  const std::string left = util::utf8::lstrip(text);
  return !left.empty() && left.front() == '{';
}

// The "text" of a whole runner payload, or none.
std::optional<std::string> payload_text(std::string_view text) {
  if (!opens_object(text)) return std::nullopt;
  const Json value = qv::json::parse_or_discarded(text);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  const auto ok = value.find("ok");
  const auto text_value = value.find("text");
  if (ok == value.end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
  if (!value.contains("filePath") || text_value == value.end() || !text_value->is_string()) return std::nullopt;
  return text_value->get<std::string>();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `at`, or none.
std::optional<char32_t> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  char32_t code = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int v = hex_value(text[at + k]);
    if (v < 0) return std::nullopt;
    code = code * 16 + static_cast<char32_t>(v);
  }
  return code;
}

// A JSON string body from `start` (just after its opening quote) to its closing quote, or to the
// end of a cut-off text. Escapes as JSON has them; a \u without four hex digits is kept as
// written and any other escaped character stands for itself.
std::string unescape_to_quote(std::string_view text, std::size_t start) {
  std::string out;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') break;
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        const auto code = hex4(text, i + 1);
        if (!code) {
          out += "\\u";
          break;
        }
        i += 4;
        char32_t cp = *code;
        // A surrogate pair written as two escapes is one character.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u') {
          const auto low = hex4(text, i + 3);
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate is no character
        util::utf8::append(out, cp);
        break;
      }
      default: out.push_back(e);  // \" \\ \/ and anything else
    }
  }
  return out;
}

// Where the value of a `"text"` key (optional blanks, ":", optional blanks, '"') begins.
std::optional<std::size_t> text_value_start(std::string_view text) {
  std::size_t from = 0;
  while ((from = text.find("\"text\"", from)) != std::string_view::npos) {
    std::size_t i = from + 6;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < text.size() && text[i] == ':') {
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
      if (i < text.size() && text[i] == '"') return i + 1;
    }
    from += 6;
  }
  return std::nullopt;
}

std::string one_pass(std::string text) {
  for (int i = 0; i < 3; ++i) {
    auto inner = payload_text(text);
    if (!inner || *inner == text) break;
    text = std::move(*inner);
  }
  if (!opens_object(text)) return text;
  const std::string_view head = std::string_view(text).substr(0, 10000);
  if (head.find("ok") == std::string_view::npos || head.find("filePath") == std::string_view::npos) return text;
  const auto start = text_value_start(text);
  if (!start) return text;
  return unescape_to_quote(text, *start);
}

}  // namespace

std::string clean_extracted_document_text(std::string_view text) {
  std::string current(text);
  for (int pass = 0; pass < 4; ++pass) {
    std::string next = one_pass(current);
    if (next == current) break;
    current = std::move(next);
  }
  return current;
}

}  // namespace qv::generation
