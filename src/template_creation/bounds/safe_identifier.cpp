/*
 * Turns free text into an identifier in stages that build on each other: trim and lower-case, fold
 * other characters, strip the edges, add the fallback, cut. With fallback "item", "Main Title!"
 * becomes main_title and "3D Chart" becomes item_3d_chart.
 */
#include "template_creation/bounds/safe_identifier.hpp"

#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

bool is_identifier_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Works on bytes, so the several bytes of a non-ASCII letter fold into one "_"; underscores fold
// too, and "a__b" gives a_b.
std::string collapse_to_underscores(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (char c : text) {
    if (is_identifier_char(c)) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  return out;
}

std::string strip_underscores(std::string_view text) {
  const size_t start = text.find_first_not_of('_');
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of('_');
  return std::string(text.substr(start, end - start + 1));
}

}  // namespace

std::string safe_identifier(std::string_view value, std::string_view fallback) {
  // Lower-casing runs over the whole text first, so letters whose lower case is ASCII count.
  std::string result = strip_underscores(collapse_to_underscores(util::unicode_lower(util::utf8::strip(value))));
  // The fallback is not lower-cased or folded, so it must already be an identifier. Stripping
  // again turns "item_" into item when the value left nothing.
  if (result.empty() || !(result[0] >= 'a' && result[0] <= 'z'))
    result = strip_underscores(std::string(fallback) + "_" + result);
  if (result.size() > SAFE_IDENTIFIER_MAX_LENGTH) result.resize(SAFE_IDENTIFIER_MAX_LENGTH);
  if (result.empty()) return std::string(fallback);
  return result;
}

}  // namespace qv::template_creation
