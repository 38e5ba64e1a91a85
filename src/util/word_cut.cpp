#include "util/word_cut.hpp"

#include <cctype>

#include "util/utf8.hpp"

namespace qv::util {

namespace {

bool hangs_at_cut(char c) { return c == ' ' || c == ',' || c == ';' || c == ':' || c == '-' || c == '(' || c == '/'; }

}  // namespace

std::string cut_at_word(const std::string& text, size_t max_chars) {
  if (util::utf8::code_point_count(text) <= max_chars) return text;
  std::string head = util::utf8::prefix(text, max_chars);
  // The next character after the cut: a space or a punctuation mark there means the last word
  // is whole (letters beyond ASCII count as letters).
  const unsigned char next = static_cast<unsigned char>(text[head.size()]);
  const bool whole_word = next < 0x80 && !std::isalnum(next);
  if (!whole_word) {
    const size_t space = head.find_last_of(' ');
    // A first word longer than the room is kept whole: a word cut inside says nothing.
    if (space == std::string::npos || space == 0) {
      const size_t end = text.find(' ', head.size());
      head = text.substr(0, end);
    } else {
      head.resize(space);
    }
  }
  while (!head.empty() && hangs_at_cut(head.back())) head.pop_back();
  return head.empty() ? util::utf8::prefix(text, max_chars) : head;
}

std::string cut_at_word_within(const std::string& text, size_t max_chars) {
  std::string cut = cut_at_word(text, max_chars);
  return utf8::code_point_count(cut) > max_chars ? utf8::prefix(text, max_chars) : cut;
}

}  // namespace qv::util
