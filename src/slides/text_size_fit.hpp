#pragma once
// Fitting a text over its element's limit by a smaller type size. The limit (`max_length`) is
// what the box holds at the element's own size; a step down the type scale holds more, both in
// each line and, where the box is tall enough, in more lines. A text that a step or two down
// holds keeps every word at that size, so nothing is cut; a single word (a metric's "Strategy")
// is set at the size its line holds, never cut inside. The size is written into the slide tree,
// so the page, the PDF and the PPTX draw the same. Generation asks what fitting can hold through
// the annotations below, which its validation takes as the field's real limits.
#include <cstddef>
#include <optional>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

inline constexpr double TYPE_SCALE_RATIO = 1.125;      // one step of the type scale
inline constexpr int TYPE_SCALE_STEPS_DOWN = 2;        // how far a text may go down it
inline constexpr double SMALLEST_FITTED_FONT_SIZE = 14.0;  // no text is fitted below this

// Schema annotations of a text field (never shown to the model): the characters the field
// holds two steps down, and the longest single word its line holds at the smallest size.
inline constexpr std::string_view FIT_MAX_LENGTH_KEY = "x-fit-max-length";
inline constexpr std::string_view FIT_MAX_WORD_KEY = "x-fit-max-word";
// Set on an element whose type was fitted: the scale applied, so that a later fill of the same
// tree starts again from the template's own size.
inline constexpr std::string_view FITTED_TYPE_SCALE_KEY = "__quorvalen_type_scale";

// The room of a text element: its limit and its type at its own size, and its box's height.
struct TextRoom {
  size_t max_length = 0;
  double size = 0;
  double line_height = 0;  // pixels, at `size`
  double height = 0;
};

// The room of a text element with a positive max_length, font size and box height; none else.
std::optional<TextRoom> text_room(const Json& element);

// Characters the room holds at `size`, in all and in one line.
size_t room_capacity(const TextRoom& room, double size);
size_t room_line_length(const TextRoom& room, double size);

// The smallest size fitting may take: two steps down, not below SMALLEST_FITTED_FONT_SIZE
// (a text already below it is not made smaller).
double smallest_fitted_size(const TextRoom& room);

// What the annotations state: the capacity at the smallest fitted size, and the longest word
// one line holds at the smallest legible size.
size_t fitted_max_length(const TextRoom& room);
size_t fitted_max_word(const TextRoom& room);

// The largest size down the scale that holds a text of `length` characters whose longest word
// has `longest_word`; a word no step holds is given the size its line holds it at. The smallest
// allowed size when nothing holds the text.
double fitted_font_size(const TextRoom& room, size_t length, size_t longest_word);

// The room of one item of a text list: the item limit (`max_item_length`) at the list's own
// size, in an equal share of the box for each of its most items (`max_items`) less the gaps.
std::optional<TextRoom> list_item_room(const Json& list);

// The element (a text or a text list whose runs are written) with its type set for the text
// its runs show: the element's and its runs' font sizes (and pixel line heights) scaled
// together, marked with FITTED_TYPE_SCALE_KEY. A list's items share one size, the one its
// longest item takes. An element that a former fit scaled is first set back. Elements without
// a room, or whose text fits, come back at their own size.
Json element_sized_for_text(const Json& element);

// The element as the template sized it: a former fit's scale taken back.
Json element_at_own_size(const Json& element);

// The smallest scale a table's type may take: every font of its cells two steps down, none
// below SMALLEST_FITTED_FONT_SIZE (so the smallest font of the table sets how far all go).
double smallest_table_scale(const Json& table);

// `table` (cells written) with the type of all its cells scaled by the largest step down the
// scale at which every cell's text fits the limits of `limits_from` (the table before its cells
// were written: its template texts say what fits, see table_text_capacity.hpp), marked as
// above; at its own size when everything fits, at the smallest scale when nothing does.
Json table_sized_for_cells(const Json& limits_from, const Json& table);

}  // namespace qv::slides
