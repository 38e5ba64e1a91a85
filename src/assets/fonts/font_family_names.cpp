/*
 * Reduces a font name to its family by removing style words. Separators and camel case are first
 * turned into single spaces, because the later steps compare whole words; then one style word is
 * cut from the end, and the remaining ones are dropped wherever they stand after the first word.
 * "OpenSans-SemiBoldItalic" becomes "Open Sans Semi Bold Italic", then "Open Sans Semi Bold", then
 * "Open Sans".
 */
#include "assets/fonts/font_family_names.hpp"
#include "util/concat.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::assets {
namespace {

// Entries must be lower case, as they are compared with lowered words.
constexpr std::array<std::string_view, 28> STYLE_TOKENS{
    "bold",      "book",      "gras",      "ital",       "thin",       "black",      "heavy",
    "light",     "roman",     "italic",    "medium",     "normal",     "italics",    "oblique",
    "regular",   "demibold",  "hairline",  "semibold",   "demilight",  "extrabold",  "semilight",
    "ultrabold", "bolditalic", "extrablack", "extralight", "ultrablack", "ultralight", "bolditalics"};
// Needed because the camel case split parts "SemiBold" into two words, which would leave "Semi"
// behind.
constexpr std::array<std::string_view, 4> STYLE_MODIFIERS{"demi", "semi", "extra", "ultra"};

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits camel case: "OpenSans" -> "Open Sans", "PTSans" -> "PT Sans", "Plex2Mono" -> "Plex2 Mono".
std::string split_camel_case(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && is_upper(s[i])) {
      const bool after_lower_or_digit = is_lower(s[i - 1]) || is_digit(s[i - 1]);
      // The last capital of a run opens the next word only if a small letter follows, so "FontAB"
      // becomes "Font AB" and not "Font A B".
      const bool starts_word_after_capitals = is_upper(s[i - 1]) && i + 1 < s.size() && is_lower(s[i + 1]);
      if (after_lower_or_digit || starts_word_after_capitals) out += ' ';
    }
    out += s[i];
  }
  return out;
}

const std::vector<std::string_view>& style_tokens_longest_first() {
  static const std::vector<std::string_view> tokens = [] {
    std::vector<std::string_view> t(STYLE_TOKENS.begin(), STYLE_TOKENS.end());
    std::stable_sort(t.begin(), t.end(), [](auto a, auto b) { return a.size() > b.size(); });
    return t;
  }();
  return tokens;
}

bool is_style_word(const std::string& lower_word) {
  auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), lower_word) != list.end(); };
  return in(STYLE_TOKENS) || in(STYLE_MODIFIERS);
}

}  // namespace

std::string normalize_font_family_name(std::string_view name) {
  if (name.empty()) return std::string(name);
  std::string text(name);
  std::replace(text.begin(), text.end(), '_', ' ');
  std::replace(text.begin(), text.end(), '-', ' ');
  std::string joined;
  for (const auto& word : util::utf8::split_whitespace(split_camel_case(text))) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  // One trailing style token goes first, so "Times New Roman" loses "Roman" only at the end.
  const std::string lower = util::utf8::ascii_lower(joined);
  for (auto token : style_tokens_longest_first()) {
    // The leading space demands a whole word: " bold" does not match the end of "Foo Semibold",
    // and a name that is just "Bold" is left alone.
    const std::string suffix = util::concat(" ", std::string_view(token));
    if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0) {
      // The length found in the lowered copy is cut from the original, which relies on both having
      // the same length.
      joined.resize(joined.size() - suffix.size());
      break;
    }
  }
  std::string out;
  const auto words = util::utf8::split_whitespace(joined);
  for (size_t i = 0; i < words.size(); ++i) {
    // The first word is kept even if it is a style word, so "Black Ops" stays whole.
    if (i > 0 && is_style_word(util::utf8::ascii_lower(words[i]))) continue;
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

// Style words are kept here. A caller who wants both steps must normalize first, since folding
// removes the capitals that the camel case split looks for.
std::string casefold_font_name(std::string_view name) { return util::unicode_casefold(name); }

}  // namespace qv::assets
