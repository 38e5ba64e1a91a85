/*
 * Reads colours out of loosely typed theme JSON: one function brings hex text to a single form,
 * one judges whether a background is dark, and one collects chart colours in a fixed order. The
 * functions keep no state, and unusable input gives an empty optional, false or a shorter list
 * instead of an exception.
 */
#include "chat/themes/theme_colors.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "chat/themes/theme_text.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// True for empty text as well, so callers must also check the length.
bool all_hex_digits(std::string_view text) {
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// std::stoi throws on text that is not a number, so the digits must be checked first, as
// is_dark_theme does.
int hex_byte(std::string_view two) { return std::stoi(std::string(two), nullptr, 16); }

Json normalized_colors_of(const Json& colors, std::initializer_list<const char*> keys) {
  Json out = Json::array();
  for (const char* key : keys) {
    const auto it = colors.find(key);
    if (it == colors.end() || !it->is_string()) continue;
    if (auto color = normalize_hex_color(it->get_ref<const std::string&>())) out.push_back(*color);
  }
  return out;
}

}  // namespace

std::optional<std::string> normalize_hex_color(std::string_view value) {
  std::string text = util::utf8::ascii_lower(util::utf8::strip(value));
  if (text.empty()) return std::nullopt;
  // Only one "#" goes; in "##abc" the second one fails the digit test.
  if (text.front() == '#') text.erase(0, 1);
  if (!all_hex_digits(text)) return std::nullopt;
  if (text.size() == 3) return "#" + std::string{text[0], text[0], text[1], text[1], text[2], text[2]};
  if (text.size() == 6) return "#" + text;
  return std::nullopt;
}

bool is_dark_theme(const Json& theme) {
  const Json* colors = theme_data_colors(theme);
  if (!colors) return false;
  const auto it = colors->find("background");
  if (it == colors->end() || !it->is_string()) return false;
  std::string hex = util::utf8::strip(it->get_ref<const std::string&>());
  const size_t hashes = hex.find_first_not_of('#');
  hex.erase(0, hashes == std::string::npos ? hex.size() : hashes);
  if (hex.size() != 6 || !all_hex_digits(hex)) return false;
  // For "#1e40af" the bytes are 30, 64 and 175, so the luma is 66.488 / 255, about 0.26, which is
  // dark.
  const double luma =
      (0.299 * hex_byte(hex.substr(0, 2)) + 0.587 * hex_byte(hex.substr(2, 2)) + 0.114 * hex_byte(hex.substr(4, 2))) /
      255.0;
  return luma < 0.5;
}

Json chart_palette_from_theme_colors(const Json& colors) {
  if (!colors.is_object()) return Json::array();
  Json palette = normalized_colors_of(colors, {"graph_0", "graph_1", "graph_2", "graph_3", "graph_4", "graph_5",
                                               "graph_6", "graph_7", "graph_8", "graph_9"});
  // A single valid graph colour is enough to keep the fallback colours out.
  if (!palette.empty()) return palette;
  return normalized_colors_of(colors, {"primary", "card", "stroke", "background_text", "primary_text"});
}

}  // namespace qv::chat
