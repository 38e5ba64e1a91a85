#include "slides/text_size_fit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "slides/table_text_capacity.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

// A line that nearly fits the box counts, as in the table estimate.
constexpr double LINE_ROUNDING_ALLOWANCE = TABLE_LINE_ROUNDING_ALLOWANCE;

double positive(const Json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  const double v = it->get<double>();
  return std::isfinite(v) && v > 0 ? v : 0;
}

size_t lines_at(const TextRoom& room, double size) {
  const double pitch = room.line_height * size / room.size;
  return std::max<size_t>(1, static_cast<size_t>(std::floor(room.height / pitch + LINE_ROUNDING_ALLOWANCE)));
}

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

void scale_element(Json& element, double scale) {
  if (auto font = element.find("font"); font != element.end()) scale_font(*font, scale);
  if (auto runs = element.find("runs"); runs != element.end() && runs->is_array())
    for (auto& run : *runs)
      if (run.is_object())
        if (auto font = run.find("font"); font != run.end()) scale_font(*font, scale);
}

std::string runs_text(const Json& element) {
  std::string text;
  if (auto runs = element.find("runs"); runs != element.end() && runs->is_array())
    for (const auto& run : *runs)
      if (run.is_object())
        if (auto t = run.find("text"); t != run.end() && t->is_string()) text += t->get_ref<const std::string&>();
  return text;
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

size_t room_line_length(const TextRoom& room, double size) {
  return static_cast<size_t>(std::floor(per_line_at_own_size(room) * room.size / size + 1e-9));
}

size_t room_capacity(const TextRoom& room, double size) {
  if (size >= room.size) return room.max_length;
  return static_cast<size_t>(
      std::floor(per_line_at_own_size(room) * room.size / size * static_cast<double>(lines_at(room, size)) + 1e-9));
}

double smallest_fitted_size(const TextRoom& room) {
  const double down = room.size / std::pow(TYPE_SCALE_RATIO, TYPE_SCALE_STEPS_DOWN);
  return std::min(room.size, std::max(down, SMALLEST_FITTED_FONT_SIZE));
}

size_t fitted_max_length(const TextRoom& room) { return room_capacity(room, smallest_fitted_size(room)); }

size_t fitted_max_word(const TextRoom& room) {
  return room_line_length(room, std::min(room.size, SMALLEST_FITTED_FONT_SIZE));
}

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
    const double word_size = std::max(std::min(room.size, SMALLEST_FITTED_FONT_SIZE),
                                      std::min(smallest, per_line_at_own_size(room) * room.size / static_cast<double>(word)));
    if (length <= room_capacity(room, word_size)) return rounded(word_size);
  }
  return rounded(smallest);
}

Json element_sized_for_text(const Json& element) {
  if (!element.is_object()) return element;
  Json out = element;
  if (auto mark = out.find(std::string(FITTED_TYPE_SCALE_KEY)); mark != out.end()) {
    const double scale = mark->is_number() ? mark->get<double>() : 0;
    out.erase(std::string(FITTED_TYPE_SCALE_KEY));
    if (scale > 0 && scale < 1) scale_element(out, 1 / scale);
  }
  const auto room = text_room(out);
  if (!room) return out;
  const std::string text = runs_text(out);
  const size_t length = util::utf8::code_point_count(text);
  const size_t word = longest_word(text);
  if (length <= room->max_length && word <= room_line_length(*room, room->size)) return out;
  const double size = fitted_font_size(*room, length, word);
  if (!(size < room->size)) return out;
  const double scale = size / room->size;
  scale_element(out, scale);
  out[std::string(FITTED_TYPE_SCALE_KEY)] = std::round(scale * 10000) / 10000;
  return out;
}

}  // namespace qv::slides
