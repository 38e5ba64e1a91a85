/*
 * Recognises slide markers with a small state machine that takes one byte at a time and keeps its
 * position between calls. Outside a marker it jumps straight to the next '<'; inside one, each
 * byte either advances the state or sends it back through restart_at. Offsets refer to the whole
 * text, so a caller must pass the full answer so far each time, not just the newest piece.
 */
#include "generation/smart_deck/smart_slide_markers.hpp"

#include <cstring>

namespace qv::generation {

namespace {

constexpr std::string_view START_WORD = "slide_start";
constexpr std::string_view END_WORD = "slide_end";

bool is_marker_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_marker_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
char marker_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// A marker holds no '<' after its first byte, so a byte that breaks one can only begin the next.
void SlideMarkerScanner::restart_at(char c, size_t at) {
  if (c == '<') {
    state_ = State::open;
    begin_ = at;
  } else {
    state_ = State::outside;
  }
}

std::optional<SlideMarker> SlideMarkerScanner::next(std::string_view text) {
  while (read_ < text.size()) {
    if (state_ == State::outside) {
      // The long stretches between markers are skipped in a single search, and when no '<' is left
      // they are marked as read so that the next call starts at the new text.
      const void* open = std::memchr(text.data() + read_, '<', text.size() - read_);
      if (!open) {
        read_ = text.size();
        break;
      }
      begin_ = static_cast<size_t>(static_cast<const char*>(open) - text.data());
      read_ = begin_ + 1;
      state_ = State::open;
      continue;
    }
    const size_t at = read_++;
    const char c = text[at];
    switch (state_) {
      case State::outside:
        break;
      case State::open:
        if (c == '!') state_ = State::bang;
        else restart_at(c, at);
        break;
      case State::bang:
        if (c == '-') state_ = State::dash;
        else restart_at(c, at);
        break;
      case State::dash:
        if (c == '-') state_ = State::space_before;
        else restart_at(c, at);
        break;
      case State::space_before:
        if (is_marker_space(c)) break;
        if (!is_marker_word_char(c)) {
          restart_at(c, at);
          break;
        }
        word_size_ = 0;
        word_[word_size_++] = marker_lower(c);
        state_ = State::word;
        break;
      case State::word: {
        if (is_marker_word_char(c)) {
          // This check also bounds the buffer: word_ holds 12 bytes and at most 11, the length of
          // the longer word, are ever stored.
          if (word_size_ == START_WORD.size()) restart_at(c, at);  // longer than either word
          else word_[word_size_++] = marker_lower(c);
          break;
        }
        const std::string_view word(word_, word_size_);
        if (word != START_WORD && word != END_WORD) {
          restart_at(c, at);
          break;
        }
        start_ = word == START_WORD;
        state_ = State::space_after;
        // Needed for markers without a space: in "<!--SLIDE_END-->" the '-' that ends the word is
        // also the first closing dash.
        --read_;  // the byte after the word is read again as what follows it
        break;
      }
      case State::space_after:
        if (c == '-') state_ = State::close_dash;
        else if (!is_marker_space(c)) restart_at(c, at);
        break;
      case State::close_dash:
        if (c == '-') state_ = State::close_dash2;
        else restart_at(c, at);
        break;
      case State::close_dash2:
        if (c == '>') {
          state_ = State::outside;
          // read_ is already past the '>', so "<!-- SLIDE_START -->" at the start of a text gives
          // begin 0 and end 20.
          return SlideMarker{start_, begin_, read_};
        }
        restart_at(c, at);
        break;
    }
  }
  return std::nullopt;
}

std::vector<SlideMarker> slide_markers(std::string_view text) {
  std::vector<SlideMarker> out;
  SlideMarkerScanner scanner;
  while (auto marker = scanner.next(text)) out.push_back(*marker);
  return out;
}

}  // namespace qv::generation
