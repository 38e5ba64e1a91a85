/*
 * Estimates how much text a box holds at a given type size and shrinks fonts in steps until the
 * text fits. A character limit and the box height give a `TextRoom`, from which line count, line
 * length and capacity at other sizes follow by proportion. The sizing functions first undo an
 * earlier shrink, then test the text at its own size, and where it does not fit scale the fonts
 * together and record the factor under `FITTED_TYPE_SCALE_KEY`. That record lets a later call
 * start from the own size again instead of shrinking twice.
 */
#include "slides/text_size_fit.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "slides/table_text_capacity.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

// A line that nearly fits the box counts, as in the table estimate.
constexpr double LINE_ROUNDING_ALLOWANCE = TABLE_LINE_ROUNDING_ALLOWANCE;

// The result 0 stands for a value that is missing, not a number, not finite or not above zero, so
// callers need one `> 0` test.
double positive(const Json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  const double v = it->get<double>();
  return std::isfinite(v) && v > 0 ? v : 0;
}

// The line pitch shrinks with the type: a line height of 30 at size 20 gives 3 lines in a box 90
// high, and at size 10 the pitch is 15 and there are 6, before the allowance. Counting at least
// one line keeps the division in `per_line_at_own_size` valid.
size_t lines_at(const TextRoom& room, double size) {
  const double pitch = room.line_height * size / room.size;
  return std::max<size_t>(1, static_cast<size_t>(std::floor(room.height / pitch + LINE_ROUNDING_ALLOWANCE)));
}

// The character limit spread over the lines of the box: 120 on 3 lines gives 40 a line. The
// fraction is kept, so later products start from an unrounded value.
double per_line_at_own_size(const TextRoom& room) {
  return static_cast<double>(room.max_length) / static_cast<double>(lines_at(room, room.size));
}

// Two decimals: the renderers move every size to their drawing grid anyway.
double rounded(double v) { return std::round(v * 100) / 100; }

void scale_font(Json& font, double scale) {
  if (!font.is_object()) return;
  if (const double size = positive(font, "size"); size > 0) font["size"] = rounded(size * scale);
  // A line height in pixels scales with the type; a multiple of the size follows it already.
  if (const double lh = positive(font, "line_height"); lh > 2) font["line_height"] = rounded(lh * scale);
}

void scale_runs(Json& runs, double scale) {
  if (!runs.is_array()) return;
  for (auto& run : runs)
    if (run.is_object())
      if (auto font = run.find("font"); font != run.end()) scale_font(*font, scale);
}

// A font and runs of the element itself (a text, a cell), without its parts.
void scale_own(Json& owner, double scale) {
  if (!owner.is_object()) return;
  if (auto font = owner.find("font"); font != owner.end()) scale_font(*font, scale);
  if (auto runs = owner.find("runs"); runs != owner.end()) scale_runs(*runs, scale);
}

// Every type of the element: its own, its list items' (runs, or objects holding runs) and its
// table cells'.
void scale_element(Json& element, double scale) {
  scale_own(element, scale);
  if (auto items = element.find("items"); items != element.end() && items->is_array())
    for (auto& item : *items) {
      if (item.is_array()) scale_runs(item, scale);
      else scale_own(item, scale);
    }
  if (auto columns = element.find("columns"); columns != element.end() && columns->is_array())
    for (auto& cell : *columns) scale_own(cell, scale);
  if (auto rows = element.find("rows"); rows != element.end() && rows->is_array())
    for (auto& row : *rows)
      if (row.is_array())
        for (auto& cell : row) scale_own(cell, scale);
}

std::string text_of_runs(const Json& runs) {
  std::string text;
  if (runs.is_array())
    for (const auto& run : runs)
      if (run.is_object())
        if (auto t = run.find("text"); t != run.end() && t->is_string()) text += t->get_ref<const std::string&>();
  return text;
}

std::string runs_text(const Json& owner) {
  if (!owner.is_object()) return {};
  auto runs = owner.find("runs");
  return runs == owner.end() ? std::string() : text_of_runs(*runs);
}

// The texts of a list's items, in order.
std::vector<std::string> item_texts(const Json& list) {
  std::vector<std::string> out;
  if (auto items = list.find("items"); items != list.end() && items->is_array())
    for (const auto& item : *items) out.push_back(item.is_array() ? text_of_runs(item) : runs_text(item));
  return out;
}

// Expects an element at its own size: the mark replaces an older one, while the fonts are scaled
// from what they are now.
void mark_scale(Json& element, double scale) {
  scale_element(element, scale);
  element[std::string(FITTED_TYPE_SCALE_KEY)] = std::round(scale * 10000) / 10000;
}

// The lower end of the steps, lifted to the smallest legible size. A font already below that keeps
// its size, since the result cannot exceed `size`.
double smallest_size_for(double size) {
  const double down = size / std::pow(TYPE_SCALE_RATIO, TYPE_SCALE_STEPS_DOWN);
  return std::min(size, std::max(down, SMALLEST_FITTED_FONT_SIZE));
}

size_t longest_word(const std::string& text) {
  size_t longest = 0;
  for (const auto& word : util::utf8::split_whitespace(text)) longest = std::max(longest, util::utf8::code_point_count(word));
  return longest;
}

}  // namespace

std::optional<TextRoom> text_room(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto limit = element.find("max_length");
  // Written as `!(x >= 1)` so that NaN fails as well; the upper bound keeps the cast to `size_t`
  // in range.
  if (limit == element.end() || !limit->is_number() || !(limit->get<double>() >= 1) || limit->get<double>() > 1e6)
    return std::nullopt;
  auto font = element.find("font");
  auto box = element.find("size");
  if (font == element.end() || box == element.end()) return std::nullopt;
  TextRoom room;
  room.max_length = static_cast<size_t>(limit->get<double>());
  room.size = positive(*font, "size");
  room.height = positive(*box, "height");
  if (!(room.size > 0) || !(room.height > 0)) return std::nullopt;
  room.line_height = font_line_height(*font, room.size);
  if (!(room.line_height > 0)) return std::nullopt;
  return room;
}

// A line of 40 characters at size 20 holds 80 at size 10. The 1e-9 keeps a product just under a
// whole number from being floored one too low.
size_t room_line_length(const TextRoom& room, double size) {
  return static_cast<size_t>(std::floor(per_line_at_own_size(room) * room.size / size + 1e-9));
}

// At half the size both the line length and the line count double, so 120 characters at size 20
// become 80 * 6 = 480 at size 10. At or above the own size the limit itself is the answer.
size_t room_capacity(const TextRoom& room, double size) {
  if (size >= room.size) return room.max_length;
  return static_cast<size_t>(
      std::floor(per_line_at_own_size(room) * room.size / size * static_cast<double>(lines_at(room, size)) + 1e-9));
}

double smallest_fitted_size(const TextRoom& room) { return smallest_size_for(room.size); }

size_t fitted_max_length(const TextRoom& room) { return room_capacity(room, smallest_fitted_size(room)); }

// Measures at the smallest legible size rather than at the last step, because `fitted_font_size`
// may go down that far for a long word.
size_t fitted_max_word(const TextRoom& room) {
  return room_line_length(room, std::min(room.size, SMALLEST_FITTED_FONT_SIZE));
}

// Tries the own size first, then one ratio step after another, and takes the first size at which
// both the whole text and its longest word fit. When nothing fits, the smallest step is returned,
// so the result is no promise that the text fits.
double fitted_font_size(const TextRoom& room, size_t length, size_t word) {
  const double smallest = smallest_fitted_size(room);
  for (int step = 0; step <= TYPE_SCALE_STEPS_DOWN; ++step) {
    const double size = std::max(smallest, room.size / std::pow(TYPE_SCALE_RATIO, step));
    if (length <= room_capacity(room, size) && word <= room_line_length(room, size)) return rounded(size);
    if (size <= smallest) break;
  }
  // A word no step holds is set at the size at which its line holds it (not below the smallest
  // legible size): a cut word says nothing.
  if (word > 0) {
    // With 40 characters a line at size 20, a word of 100 needs 40 * 20 / 100 = 8, which is then
    // held between the smallest legible size and the last step.
    const double word_size = std::max(std::min(room.size, SMALLEST_FITTED_FONT_SIZE),
                                      std::min(smallest, per_line_at_own_size(room) * room.size / static_cast<double>(word)));
    if (length <= room_capacity(room, word_size)) return rounded(word_size);
  }
  return rounded(smallest);
}

std::optional<TextRoom> list_item_room(const Json& list) {
  if (!list.is_object()) return std::nullopt;
  auto limit = list.find("max_item_length");
  if (limit == list.end() || !limit->is_number() || !(limit->get<double>() >= 1) || limit->get<double>() > 1e6)
    return std::nullopt;
  auto font = list.find("font");
  auto box = list.find("size");
  if (font == list.end() || box == list.end()) return std::nullopt;
  const double most = positive(list, "max_items");
  auto items = list.find("items");
  // `max_items` wins over the items present, so a half-filled list is measured as if full. An
  // empty list without it counts as one item, through the clamp below.
  const double count = most >= 1 ? std::floor(most) : items != list.end() && items->is_array() ? static_cast<double>(items->size()) : 1;
  const double n = std::max(1.0, std::min(count, 1000.0));
  TextRoom room;
  room.max_length = static_cast<size_t>(limit->get<double>());
  room.size = positive(*font, "size");
  // Gaps lie between items: 4 items in a height of 200 with a gap of 10 get (200 - 30) / 4 = 42.5
  // each. Gaps that use up the height leave no room, and the next check gives up.
  room.height = (positive(*box, "height") - positive(list, "gap") * (n - 1)) / n;
  if (!(room.size > 0) || !(room.height > 0)) return std::nullopt;
  room.line_height = font_line_height(*font, room.size);
  if (!(room.line_height > 0)) return std::nullopt;
  return room;
}

Json element_at_own_size(const Json& element) {
  if (!element.is_object()) return element;
  Json out = element;
  if (auto mark = out.find(std::string(FITTED_TYPE_SCALE_KEY)); mark != out.end()) {
    // The factor is read before the erase, which invalidates the iterator.
    const double scale = mark->is_number() ? mark->get<double>() : 0;
    out.erase(std::string(FITTED_TYPE_SCALE_KEY));
    // Fonts are rounded to two decimals and the mark to four: 18 shrunk to 15 is marked 0.8333,
    // and 15 / 0.8333 rounds back to 18.
    if (scale > 0 && scale < 1) scale_element(out, 1 / scale);
  }
  return out;
}

Json element_sized_for_text(const Json& element) {
  Json out = element_at_own_size(element);
  if (!out.is_object()) return out;
  const auto type = out.find("type");
  const bool list = type != out.end() && type->is_string() && type->get_ref<const std::string&>() == "text-list";
  const auto room = list ? list_item_room(out) : text_room(out);
  if (!room) return out;
  // The size the longest text takes; a text that fits its limit at the own size takes that.
  double size = room->size;
  for (const auto& text : list ? item_texts(out) : std::vector<std::string>{runs_text(out)}) {
    const size_t length = util::utf8::code_point_count(text);
    const size_t word = longest_word(text);
    if (length <= room->max_length && word <= room_line_length(*room, room->size)) continue;
    size = std::min(size, fitted_font_size(*room, length, word));
  }
  // The factor also reaches runs with a size of their own, which keeps their proportion to the
  // element's font.
  if (size < room->size) mark_scale(out, size / room->size);
  return out;
}

// The largest of the fonts' own lower limits: if one font may go down to 0.6 of its size and
// another to 0.8, the table stops at 0.8, so neither drops below its limit. Without a sized font
// the result is 1, which rules out shrinking.
double smallest_table_scale(const Json& table) {
  double scale = 0;
  bool any = false;
  const auto each_cell = [&](const Json& cell) {
    if (!cell.is_object()) return;
    const auto take = [&](const Json& owner) {
      if (auto font = owner.find("font"); font != owner.end())
        if (const double size = positive(*font, "size"); size > 0) {
          scale = std::max(scale, smallest_size_for(size) / size);
          any = true;
        }
    };
    take(cell);
    if (auto runs = cell.find("runs"); runs != cell.end() && runs->is_array())
      for (const auto& run : *runs)
        if (run.is_object()) take(run);
  };
  if (auto columns = table.find("columns"); columns != table.end() && columns->is_array())
    for (const auto& cell : *columns) each_cell(cell);
  if (auto rows = table.find("rows"); rows != table.end() && rows->is_array())
    for (const auto& row : *rows)
      if (row.is_array())
        for (const auto& cell : row) each_cell(cell);
  return any ? std::min(1.0, scale) : 1.0;
}

Json table_sized_for_cells(const Json& limits_from, const Json& table) {
  Json out = element_at_own_size(table);
  if (!out.is_object()) return out;
  // `rooms` must outlive `cells`, which point into it. The limits come from `limits_from`, the
  // texts and fonts from `table`, and both are compared at their own size.
  const TableRooms rooms = table_rooms(element_at_own_size(limits_from));
  // Every cell's text, with the room of its section.
  std::vector<std::pair<std::string, const TableSectionRoom*>> cells;
  if (auto columns = out.find("columns"); rooms.header && columns != out.end() && columns->is_array())
    for (const auto& cell : *columns) cells.emplace_back(runs_text(cell), &*rooms.header);
  if (auto rows = out.find("rows"); rooms.body && rows != out.end() && rows->is_array())
    for (const auto& row : *rows)
      if (row.is_array())
        for (const auto& cell : row) cells.emplace_back(runs_text(cell), &*rooms.body);
  const auto fits_at = [&](double scale) {
    for (const auto& [text, room] : cells) {
      const auto length = static_cast<long long>(util::utf8::code_point_count(text));
      const auto word = static_cast<long long>(longest_word(text));
      if (length > section_capacity(*room, scale) || word > section_line_length(*room, scale)) return false;
    }
    return true;
  };
  if (fits_at(1)) return out;
  const double smallest = smallest_table_scale(out);
  // Stays in force when no step fits, so an overfull table still gets the smallest scale.
  double scale = smallest;
  for (int step = 1; step <= TYPE_SCALE_STEPS_DOWN; ++step) {
    const double s = std::max(smallest, 1 / std::pow(TYPE_SCALE_RATIO, step));
    if (fits_at(s)) {
      scale = s;
      break;
    }
    if (s <= smallest) break;
  }
  if (scale < 1) mark_scale(out, scale);
  return out;
}

}  // namespace qv::slides
