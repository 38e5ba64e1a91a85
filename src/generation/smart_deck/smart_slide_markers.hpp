#pragma once
// Finds the slide markers of a Smart deck answer (`<!-- SLIDE_START -->`, `<!-- SLIDE_END -->`,
// letters in any case, white space optional inside) in text that grows piece by piece, as a
// streamed answer does. Every byte is read once, whatever the pieces: a marker that a piece
// cuts in two is carried over as the scanner's state, not searched for again from its start.
// A search that resumed at the last '<' it saw read a long run without one (a picture's data,
// a style block) again with every piece of a few bytes, the square of the run in all.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::generation {

struct SlideMarker {
  bool start = false;  // SLIDE_START, else SLIDE_END
  size_t begin = 0;    // where its '<' is
  size_t end = 0;      // just past its '>'
};

class SlideMarkerScanner {
 public:
  // The next marker of `text` after the last one found, or none when `text` holds no more yet.
  // `text` is the whole answer so far: each call sees the earlier text unchanged, plus more.
  std::optional<SlideMarker> next(std::string_view text);

 private:
  enum class State { outside, open, bang, dash, space_before, word, space_after, close_dash, close_dash2 };
  void restart_at(char c, size_t at);

  size_t read_ = 0;  // bytes of the text read so far
  State state_ = State::outside;
  size_t begin_ = 0;  // where the marker being read began
  char word_[12] = {};
  size_t word_size_ = 0;
  bool start_ = false;
};

// Every marker of a whole text, in order.
std::vector<SlideMarker> slide_markers(std::string_view text);

}  // namespace qv::generation
