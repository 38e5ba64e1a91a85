/*
 * Estimates how many characters the header and body cells of a table can hold, reading the
 * template's raw JSON. table_rooms splits the table's box into equal cells and measures each
 * section's type and existing text; table_text_limits turns those rooms into minimum and maximum
 * lengths. The capacity functions also take a scale for the type size, so a room measured once can
 * be asked about smaller type. Missing or mistyped members fall back to defaults instead of
 * throwing.
 */
#include "slides/table_text_capacity.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace qv::slides {

namespace {

bool is_number(const Json& v) { return v.is_number(); }  // nlohmann keeps booleans apart

// The pointer refers into `obj` and is valid only while that JSON lives unchanged. A key present
// with null still gives a pointer, so callers check the type as well.
const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

double number_or(const Json* v, double fallback) { return v && is_number(*v) ? v->get<double>() : fallback; }

// Each measure is a maximum taken on its own, so the width may come from one font and the height
// from another.
struct Typography {
  double glyph_width = 0;
  double line_height = 0;
};

// Every font a section shows: each cell's font and the font of each of its runs.
std::vector<const Json*> section_fonts(const std::vector<const Json*>& cells) {
  std::vector<const Json*> fonts;
  for (const Json* cell : cells) {
    if (const Json* f = member(*cell, "font"); f && f->is_object()) fonts.push_back(f);
    if (const Json* runs = member(*cell, "runs"); runs && runs->is_array())
      for (const auto& run : *runs)
        if (const Json* f = member(run, "font"); f && f->is_object()) fonts.push_back(f);
  }
  return fonts;
}

Typography typography(const std::vector<const Json*>& fonts) {
  static const Json empty_font = Json::object();
  std::vector<const Json*> all = fonts;
  // With no fonts, an empty one brings in the defaults; otherwise both measures would stay 0 and
  // later divide the cell size.
  if (all.empty()) all.push_back(&empty_font);
  Typography t;
  for (const Json* font : all) {
    const Json* size_v = member(*font, "size");
    double size = number_or(size_v, 0);
    if (!(size > 0)) size = TABLE_DEFAULT_FONT_SIZE;
    const Json* bold = member(*font, "bold");
    const bool is_bold = bold && bold->is_boolean() && bold->get<bool>();
    double glyph = size * (is_bold ? TABLE_BOLD_GLYPH_WIDTH_FACTOR : TABLE_GLYPH_WIDTH_FACTOR);
    // Spacing widens every glyph by a fixed amount; negative spacing is ignored and does not raise
    // the estimate.
    if (const Json* ls = member(*font, "letter_spacing"); ls && is_number(*ls) && ls->get<double>() >= 0)
      glyph += ls->get<double>();
    t.glyph_width = std::max(t.glyph_width, glyph);
    t.line_height = std::max(t.line_height, font_line_height(*font, size));
  }
  return t;
}

// The cell's text as the template holds it: run texts, or the LaTeX of runs without text.
std::string existing_text(const Json& cell) {
  std::string out;
  const Json* runs = member(cell, "runs");
  if (!runs || !runs->is_array()) return out;
  for (const auto& run : *runs) {
    if (!run.is_object()) continue;
    const Json* text = member(run, "text");
    // An empty text counts as no text, so the run's LaTeX is used instead.
    if (text && text->is_string() && !text->get_ref<const std::string&>().empty()) {
      out += text->get_ref<const std::string&>();
    } else if (const Json* latex = member(run, "latex"); latex && latex->is_string()) {
      out += latex->get_ref<const std::string&>();
    }
  }
  return out;
}

TableSectionRoom section_room(const std::vector<const Json*>& cells, const std::vector<const Json*>& font_cells,
                              double cell_width, double cell_height) {
  const Typography t = typography(section_fonts(font_cells));
  // The last value starts true only if the section has cells, so an empty section never counts as
  // filled and its minimum stays 0.
  TableSectionRoom room{cell_width, cell_height, t.glyph_width, t.line_height, 0, !cells.empty()};
  for (const Json* cell : cells) {
    const std::string text = existing_text(*cell);
    // Length is in code points, not bytes: "é" counts as 1 although it takes two bytes in UTF-8.
    room.observed = std::max(room.observed, static_cast<long long>(util::utf8::code_point_count(text)));
    if (util::utf8::is_blank(text)) room.all_filled = false;
  }
  return room;
}

long long estimated_capacity(const TableSectionRoom& room, double scale) {
  // Characters per line times whole lines, reduced by the safety factor: 20 per line on 3 lines
  // gives 60 before the factor. Lines and result are each held to at least 1.
  const double per_line = static_cast<double>(section_line_length(room, scale));
  const double lines = std::max(1.0, std::floor(room.cell_height / (room.line_height * scale) + TABLE_LINE_ROUNDING_ALLOWANCE));
  return static_cast<long long>(std::max(1.0, std::floor(per_line * lines * TABLE_TEXT_CAPACITY_SAFETY_FACTOR)));
}

TextLengthLimits section_limits(const TableSectionRoom& room) {
  return {room.all_filled ? 1 : 0, section_capacity(room, 1)};
}

// An integer count given by the template (`max_columns`, `max_rows`); booleans do not count.
std::optional<long long> integer_member(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  // A float such as 3.0 is not an integer to nlohmann, so the caller falls back to counting.
  if (v && v->is_number_integer()) return v->get<long long>();
  return std::nullopt;
}

}  // namespace

long long section_line_length(const TableSectionRoom& room, double scale) {
  // The small addend stops rounding from losing a character: 0.3 / 0.1 comes out just under 3 in
  // doubles and would floor to 2. A scale of 0.5 halves the glyph width and so doubles the count.
  return static_cast<long long>(std::max(1.0, std::floor(room.cell_width / (room.glyph_width * scale) + 1e-9)));
}

long long section_capacity(const TableSectionRoom& room, double scale) {
  const long long estimated = estimated_capacity(room, scale);
  // At full size the template's own text counts as fitting: 80 observed against an estimate of 60
  // gives 80.
  if (room.observed <= estimated || scale >= 1) return std::max(estimated, room.observed);
  // For smaller type the observed length grows in the same ratio as the estimate. With 80 observed
  // and estimates of 60 at full size and 75 at this scale, the ratio is 1.25 and the result 100.
  // The divisor is at least 1.
  const double grown = static_cast<double>(estimated) / static_cast<double>(estimated_capacity(room, 1));
  return std::max(estimated, static_cast<long long>(std::floor(static_cast<double>(room.observed) * grown)));
}

double font_line_height(const Json& font, double size) {
  const Json* lh = member(font, "line_height");
  if (lh && is_number(*lh)) {
    const double v = lh->get<double>();
    // For size 12, a line height of 1.5 gives 18 and 24 stays 24. Zero, negative and non-numeric
    // values take the default factor.
    if (v > 2) return v;
    if (v > 0) return size * v;
  }
  return size * TABLE_DEFAULT_LINE_HEIGHT_FACTOR;
}

TableRooms table_rooms(const Json& table) {
  const Json* size = member(table, "size");
  const double width = size ? number_or(member(*size, "width"), 0) : 0;
  const double height = size ? number_or(member(*size, "height"), 0) : 0;
  // Without a positive width and height there is nothing to divide, so both rooms stay unset and
  // table_text_limits skips them.
  if (!(width > 0) || !(height > 0)) return {};

  std::vector<const Json*> header_cells, body_cells;
  size_t row_lists = 0;
  if (const Json* columns = member(table, "columns"); columns && columns->is_array())
    for (const auto& c : *columns)
      if (c.is_object()) header_cells.push_back(&c);
  if (const Json* rows = member(table, "rows"); rows && rows->is_array())
    for (const auto& row : *rows) {
      if (!row.is_array()) continue;
      // An empty row still counts towards the height split, though it adds no cells.
      ++row_lists;
      for (const auto& c : row)
        if (c.is_object()) body_cells.push_back(&c);
    }

  // An integer max_columns takes precedence over the number of header cells; body rows do not
  // affect the count. The minimum of 1 prevents division by zero.
  const long long column_count =
      std::max<long long>(1, integer_member(table, "max_columns").value_or(static_cast<long long>(header_cells.size())));
  const long long row_count =
      std::max<long long>(0, integer_member(table, "max_rows").value_or(static_cast<long long>(row_lists)));
  // The header takes one row's share of the height.
  const double cell_width =
      std::max(1.0, width / static_cast<double>(column_count) - 2 * TABLE_CELL_HORIZONTAL_PADDING);
  // A height of 200 with 4 body rows gives 40 per row before padding comes off both edges. The
  // minimum of 1 holds when padding exceeds the share.
  const double cell_height =
      std::max(1.0, height / static_cast<double>(row_count + 1) - 2 * TABLE_CELL_VERTICAL_PADDING);

  TableRooms out;
  out.header = section_room(header_cells, header_cells, cell_width, cell_height);
  // A body without cells borrows the header's fonts for its estimate but none of its text, so its
  // observed length is 0.
  out.body = section_room(body_cells, body_cells.empty() ? header_cells : body_cells, cell_width, cell_height);
  return out;
}

TableTextLimits table_text_limits(const Json& table) {
  const TableRooms rooms = table_rooms(table);
  TableTextLimits out;
  if (rooms.header) out.header = section_limits(*rooms.header);
  if (rooms.body) out.body = section_limits(*rooms.body);
  return out;
}

}  // namespace qv::slides
