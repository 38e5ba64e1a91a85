/*
 * Finds a JSON value in text that may carry prose, fences, comments or trailing commas.
 * read_lenient_json trims the text, gathers up to three candidate substrings and parses each
 * strictly, and only when all fail parses them again after cleaning. The helpers just cut or
 * rewrite text; strict alone decides what counts as JSON.
 */
#include "json/lenient_reader.hpp"
#include "json/parse.hpp"

#include <string>
#include <vector>


namespace qv::json {
namespace {

// JSON knows only these four blanks; a reader of JSON trims no others.
std::string strip_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// The text "null" is a successful read that holds a JSON null, which differs from the empty
// optional of a failed parse.
std::optional<Json> strict(std::string_view text) {
  Json value = qv::json::parse_or_discarded(text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The text inside the first ``` fence (its language tag dropped), or none.
std::optional<std::string> fence_body(std::string_view text) {
  const size_t open = text.find("```");
  if (open == std::string_view::npos) return std::nullopt;
  size_t start = text.find('\n', open + 3);
  if (start == std::string_view::npos) return std::nullopt;
  ++start;
  // A fence that is never closed, as in an answer cut short, yields everything up to the end.
  const size_t close = text.find("```", start);
  return std::string(text.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start));
}

// From the first opening bracket to the last closing bracket of the same kind.
std::optional<std::string> bracket_span(std::string_view text) {
  // The first bracket fixes the kind: 'Result: {"a":1} done' gives '{"a":1}'. A closer found only
  // before the opener gives none.
  const size_t open = text.find_first_of("{[");
  if (open == std::string_view::npos) return std::nullopt;
  const char closer = text[open] == '{' ? '}' : ']';
  const size_t close = text.rfind(closer);
  if (close == std::string_view::npos || close < open) return std::nullopt;
  return std::string(text.substr(open, close - open + 1));
}

// Comments (// and /* */) and commas before a closing bracket removed, outside strings.
std::string without_comments_and_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      // The character after a backslash is copied along with it, so an escaped quote does not end
      // the string.
      if (c == '\\' && i + 1 < text.size()) out += text[++i];
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      if (i < text.size()) out += '\n';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      // An unclosed block comment swallows the rest of the text.
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (c == '}' || c == ']') {
      size_t j = out.size();
      while (j > 0 && (out[j - 1] == ' ' || out[j - 1] == '\n' || out[j - 1] == '\t' || out[j - 1] == '\r')) --j;
      if (j > 0 && out[j - 1] == ',') out.erase(j - 1, 1);
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<Json> read_lenient_json(std::string_view text) {
  const std::string trimmed = strip_blanks(text);
  if (trimmed.empty()) return std::nullopt;
  std::vector<std::string> candidates{trimmed};
  if (auto body = fence_body(trimmed)) candidates.push_back(strip_blanks(*body));
  if (auto span = bracket_span(trimmed)) candidates.push_back(*span);
  // Every candidate gets its strict try before any is rewritten, so text that already parses is
  // never altered.
  for (const auto& candidate : candidates)
    if (auto value = strict(candidate)) return value;
  for (const auto& candidate : candidates)
    if (auto value = strict(without_comments_and_trailing_commas(candidate))) return value;
  return std::nullopt;
}

}  // namespace qv::json
