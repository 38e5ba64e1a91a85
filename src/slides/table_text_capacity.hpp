#pragma once
// How much text fits a table cell. The content schema puts these limits on generated cell
// texts so that they fit the template's cells; the estimate works from the table's box, its
// column and row counts and the largest font of each section (header, body).
#include <optional>

#include "json/json_fwd.hpp"

namespace qv::slides {

inline constexpr double TABLE_CELL_HORIZONTAL_PADDING = 12.0;  // left and right of the text
inline constexpr double TABLE_CELL_VERTICAL_PADDING = 6.0;     // above and below the text
inline constexpr double TABLE_DEFAULT_FONT_SIZE = 14.0;        // when a font has no positive size
inline constexpr double TABLE_TEXT_CAPACITY_SAFETY_FACTOR = 0.85;  // share of the room that may be filled
inline constexpr double TABLE_GLYPH_WIDTH_FACTOR = 0.58;       // average glyph width / font size
inline constexpr double TABLE_BOLD_GLYPH_WIDTH_FACTOR = 0.62;
inline constexpr double TABLE_DEFAULT_LINE_HEIGHT_FACTOR = 1.2;
inline constexpr double TABLE_LINE_ROUNDING_ALLOWANCE = 0.15;  // a line that nearly fits counts

struct TextLengthLimits {
  long long min_length = 0;
  long long max_length = 0;
};

struct TableTextLimits {
  std::optional<TextLengthLimits> header;  // none when the table has no usable size
  std::optional<TextLengthLimits> body;
};

// The room of one section's cells (all cells of a section share the table's grid): the space
// inside a cell's padding, the widest glyph and tallest line of the section's fonts, and the
// longest text the template's own cells show there.
struct TableSectionRoom {
  double cell_width = 0;
  double cell_height = 0;
  double glyph_width = 0;
  double line_height = 0;
  long long observed = 0;
  bool all_filled = false;
};

struct TableRooms {
  std::optional<TableSectionRoom> header;  // none when the table has no usable size
  std::optional<TableSectionRoom> body;
};

TableRooms table_rooms(const Json& table);

// Characters a section's cell holds with every font of the table scaled by `scale` (1 is the
// template's own size), in all and in one line. A template cell's own text always fits at its
// own size, and what it takes of the room stays its share at a smaller one.
long long section_capacity(const TableSectionRoom& room, double scale);
long long section_line_length(const TableSectionRoom& room, double scale);

// Limits in characters for the header and the body cells of a table element (plain JSON). A
// template cell's own text always fits: its length raises the maximum when it is longer.
TableTextLimits table_text_limits(const Json& table);

// The pixel line height of a font object: `line_height` above 2 is pixels, a positive value up
// to 2 a multiple of the size, otherwise 1.2 times the size.
double font_line_height(const Json& font, double size);

}  // namespace qv::slides
