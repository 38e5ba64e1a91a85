#pragma once
// The deck title taken from an outline: the one rule that presentation generation and the chat's
// outline edits both use, so a deck keeps the same title whichever of them wrote its outline.
#include <string>
#include <string_view>

namespace qv::generation {

inline constexpr std::string_view UNTITLED_PRESENTATION = "Untitled Presentation";
inline constexpr size_t DECK_TITLE_MAX_CHARS = 100;

// The title from the first outline item's Markdown: a leading "# Page <n>" heading prefix
// dropped; then the first non-blank line only, without its heading marks, without "#", "/" and
// "\", white space collapsed and trimmed, and cut to at most 100 characters at a word boundary
// (mid-word only when the first word alone is longer). UNTITLED_PRESENTATION when nothing is left.
std::string deck_title_from_outline_item(std::string_view content);

}  // namespace qv::generation
