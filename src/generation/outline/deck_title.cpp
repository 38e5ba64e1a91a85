#include "generation/outline/deck_title.hpp"

#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::generation {
namespace {

// The first line holding anything but white space, or empty text.
std::string_view first_filled_line(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!util::utf8::is_blank(line)) return line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

// Words joined by single spaces, "#", "/" and "\" left out (they would break the file name the
// title becomes and are heading marks in Markdown).
std::string collapsed_words(std::string_view line) {
  std::string kept;
  for (char c : line)
    if (c != '#' && c != '/' && c != '\\') kept += c;
  return util::utf8::collapse_whitespace(kept);
}

// At most `limit` characters; when that cuts a word, the cut goes back to the last space, unless
// the first word alone is longer than the limit.
std::string cut_at_word(const std::string& text, size_t limit) {
  if (util::utf8::code_point_count(text) <= limit) return text;
  const std::string head = util::utf8::prefix(text, limit);
  if (text[head.size()] == ' ') return head;
  const size_t space = head.rfind(' ');
  return space == std::string::npos ? head : util::utf8::rstrip(head.substr(0, space));
}

}  // namespace

std::string deck_title_from_outline_item(std::string_view content) {
  std::string text(content);
  static const util::Regex page_heading(R"(^\s*#{1,6}\s*Page\s+\d+[\s,:\-]*)");
  if (auto m = page_heading.search(text)) text.erase(0, m->end);
  const std::string title = cut_at_word(collapsed_words(first_filled_line(text)), DECK_TITLE_MAX_CHARS);
  return title.empty() ? std::string(UNTITLED_PRESENTATION) : title;
}

}  // namespace qv::generation
