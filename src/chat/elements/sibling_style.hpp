#pragma once
// Where a row, cell or list item the chat adds takes its style from. The template (or the
// theme applied to the deck) styles the rows it drew; a row beyond them is styled like the last
// of them in the same place of the banding (every other row alike), a cell beyond a row's end like
// the row's last cell, an item beyond a list's end like its last item. Copied is the sibling's
// formatting (font, fill, colours, borders); the text is the new one.
#include <cstddef>

#include "json/json_fwd.hpp"

namespace qv::chat {

// The row of `rows` (an array of rows) whose style row `r` takes; null when there is none.
const Json* sibling_row(const Json* rows, std::size_t r);

// The entry of `entries` (cells of a row, header cells, list items) whose style entry `i` takes;
// null when there is none.
const Json* sibling_entry(const Json* entries, std::size_t i);

// A text, list or table the chat adds to a slide without naming a font family or colour takes
// them from the slide's texts (the last top-level text element whose font names them), so it is
// drawn in the deck's font and the colour its theme gives text; the size stays its own.
void adopt_slide_text_font(Json& added, const Json& components);

}  // namespace qv::chat
