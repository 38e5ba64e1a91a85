/*
 * Splits a string at its latex tags into text runs and formula runs, and cleans single formulas.
 * The parser walks the tags in order, gathers the characters between them in a buffer and flushes
 * it as text at a start tag and as a formula at a close tag. Bad tagging drops the whole result,
 * not just the faulty piece.
 */
#include "slides/latex_tags.hpp"

#include <nlohmann/json.hpp>

#include "slides/html_tokens.hpp"
#include "slides/text_run_records.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

bool wrapped_in(std::string_view s, std::string_view open, std::string_view close) {
  return s.size() >= open.size() && s.substr(0, open.size()) == open && s.size() >= close.size() &&
         s.substr(s.size() - close.size()) == close;
}

}  // namespace

std::string normalize_latex(std::string_view latex) {
  std::string s = util::utf8::strip(latex);
  // Four characters would be the delimiters alone, so "$$$$" stays as it is while "$$x$$" becomes
  // "x".
  const bool long_enough = util::utf8::code_point_count(s) > 4;
  if (long_enough && wrapped_in(s, "$$", "$$")) s = util::utf8::strip(std::string_view(s).substr(2, s.size() - 4));
  else if (long_enough && wrapped_in(s, "\\[", "\\]"))
    s = util::utf8::strip(std::string_view(s).substr(2, s.size() - 4));
  return util::utf8::prefix(s, LATEX_MAX_LENGTH);
}

std::optional<Json> parse_latex_tags(std::string_view text) {
  Json runs = Json::array();
  bool in_formula = false;
  bool saw_start = false;
  std::string buffer;

  // Ends the buffered piece; false when it is a formula that cleans to nothing.
  auto flush = [&](bool formula) {
    if (buffer.empty()) return true;
    std::string piece = formula ? normalize_latex(buffer) : std::move(buffer);
    // Needed after the move as well, since a moved-from string has unspecified content and the
    // next piece is appended to it.
    buffer.clear();
    if (piece.empty()) return false;
    const char* key = formula ? "latex" : "text";
    // Two formulas with nothing between them, a and b, become one run "ab".
    if (!runs.empty() && runs.back().contains(key)) {
      std::string joined = runs.back()[key].get<std::string>() + piece;
      // Joined formulas keep to the length a LaTeX run may have.
      runs.back()[key] = formula ? util::utf8::prefix(joined, LATEX_MAX_LENGTH) : joined;
    } else if (formula) {
      runs.push_back(Json{{"type", "latex"}, {"latex", std::move(piece)}});
    } else {
      runs.push_back(Json{{"text", std::move(piece)}});
    }
    return true;
  };

  size_t pos = 0;
  for (const auto& tag : find_html_tags(text)) {
    // Skipped tags leave pos alone, so their own characters are copied with the next piece.
    if (tag.name != "latex" || tag.kind == HtmlTag::self_closing) continue;
    buffer.append(text.substr(pos, tag.begin - pos));
    pos = tag.end_pos;
    if (tag.kind == HtmlTag::start) {
      if (in_formula) return std::nullopt;  // no nesting
      saw_start = true;
      // The result can be ignored: text is not cleaned, so a filled buffer never turns empty.
      flush(false);
      in_formula = true;
    } else {
      if (!in_formula) return std::nullopt;  // stray close
      if (!flush(true)) return std::nullopt;
      in_formula = false;
    }
  }
  buffer.append(text.substr(pos));
  if (in_formula || !saw_start) return std::nullopt;
  flush(false);
  return runs;
}

}  // namespace qv::slides
