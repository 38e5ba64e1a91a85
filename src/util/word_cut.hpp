#pragma once
// Cutting a text to a number of characters (code points) at a word: what a reader is shown
// stays words, never the head of one.
#include <cstddef>
#include <string>

namespace qv::util {

// The text cut at the last word boundary within `max_chars` code points (trailing spaces and
// punctuation that would hang at the cut dropped); a first word longer than that is kept whole
// (the text is then still over the limit). The text itself when it fits.
std::string cut_at_word(const std::string& text, size_t max_chars);

// The same, held to `max_chars` whatever: a first word longer than that is cut inside.
std::string cut_at_word_within(const std::string& text, size_t max_chars);

}  // namespace qv::util
