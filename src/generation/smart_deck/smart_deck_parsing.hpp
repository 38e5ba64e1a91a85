#pragma once
// Reading the delimiter format in which the model writes a whole Smart deck:
//
//   <!-- PRESENTATION_TITLE: Deck title -->
//   <!-- SLIDE_START --> <section ...>...</section> <!-- SLIDE_END -->
//   <!-- SLIDE_START --> ... <!-- SLIDE_END -->
//
// Markers are matched without regard to case, with optional white space inside. The stream
// parser cuts out every block the moment its end marker arrives, so slides are accepted while
// the answer still streams; the final parser reads a whole answer and checks its shape.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generation/smart_deck/smart_slide_markers.hpp"
#include "generation/smart_slide/smart_slide_validation.hpp"

namespace qv::generation {

// The longest slide block a deck answer may hold, as the chat's saveSlide allows. A longer one is
// refused as soon as the stream passes the limit, so that the rest of it is neither read nor
// checked (five megabytes of markup cost seconds to copy and check in a sanitized build).
inline constexpr size_t MAX_SMART_SLIDE_HTML_BYTES = 500'000;

// The trimmed title of the first title marker of the text; none without a marker.
std::optional<std::string> smart_deck_title_marker(std::string_view text);

// What one feed of the stream parser gives: the slides of every block completed by it, in
// order, and the rejection of the block that stopped it, if one did. Slides of blocks that
// came before a rejected one in the same feed stay accepted.
struct SmartStreamBlocks {
  std::vector<SmartSlide> slides;
  std::exception_ptr failure;
};

class SmartSlideStreamParser {
 public:
  // `first_position` is the deck position of the attempt's first block (the slides already
  // accepted before it), used for the "Slide N" title of a slide that names none.
  explicit SmartSlideStreamParser(int first_position = 0) : first_position_(first_position) {}

  // Appends the chunk and cuts out every slide block completed since the last feed. A block
  // that fails the Smart slide checks stays consumed; its failure ends this feed. An open block
  // longer than MAX_SMART_SLIDE_HTML_BYTES fails at once; the text after it is read as text
  // outside any block.
  SmartStreamBlocks feed(std::string_view chunk);

  // All text received in this attempt.
  const std::string& buffer() const { return buffer_; }
  // Blocks taken so far (accepted or rejected).
  int slide_count() const { return slide_count_; }
  size_t parsed_through() const { return parsed_through_; }

 private:
  int first_position_;
  std::string buffer_;
  size_t parsed_through_ = 0;
  int slide_count_ = 0;
  SlideMarkerScanner markers_;
  std::optional<size_t> open_block_;  // where the fragment of a started block begins
};

struct SmartDeckParse {
  std::string title;
  std::vector<SmartSlide> slides;
};

// One complete answer: its title and the accepted slides for deck positions `start_index`
// onwards. HttpError 400 for a missing title, unmatched delimiters, a block count other than
// `expected_slide_count`, or a slide that fails its checks or its position rule.
SmartDeckParse parse_smart_presentation_html(std::string_view response, int expected_slide_count,
                                             bool include_title_slide, bool include_table_of_contents,
                                             int start_index);

}  // namespace qv::generation
