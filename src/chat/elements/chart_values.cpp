/*
 * Reads loosely written chart values and returns them in one canonical form, with an unusable
 * value coming back as nullopt, null, an empty list or a default instead of an error. Numbers go
 * through chart_number and colours through normalize_chart_color; the key-list and palette helpers
 * build on those two, so a change to either reaches them as well. Nothing here keeps state or
 * changes its input.
 */
#include "chat/elements/chart_values.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "chat/elements/json_values.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// Commas are accepted only after a first digit, so "$1,200.50 total" matches "1,200.50". The
// second branch takes numbers such as ".5" that have no leading digit.
constexpr std::string_view kNumberInText = R"([-+]?(?:\d[\d,]*(?:\.\d+)?|\.\d+)(?:[eE][-+]?\d+)?)";

// Integral values become integers so that a chart written as [1, 2] reads back as [1, 2].
Json number_json(double d) {
  // 9.2e18 lies just below 2^63 (about 9.22e18), so the cast to long long cannot overflow. 1200.0
  // becomes 1200, while 1.5 and 1e19 stay floating point.
  if (std::floor(d) == d && std::fabs(d) < 9.2e18) return Json(static_cast<long long>(d));
  return Json(d);
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<Json> chart_number(const Json& value) {
  if (value.is_boolean()) return std::nullopt;
  // Stored integers are returned untouched, because a trip through double would lose digits above
  // 2^53.
  if (value.is_number_integer() || value.is_number_unsigned()) return value;
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return number_json(d);
  }
  if (!value.is_string()) return std::nullopt;
  const auto match = util::cached_regex(kNumberInText, util::REGEX_ASCII).search(value.get_ref<const std::string&>());
  if (!match) return std::nullopt;
  std::string digits = *match->groups[0];
  // strtod stops at a comma, so "1,200" would read as 1 if the separators stayed in.
  digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
  errno = 0;
  char* end = nullptr;
  const double d = std::strtod(digits.c_str(), &end);
  // A text such as "1e999" overflows to infinity in strtod and is dropped here, since JSON has no
  // way to write it.
  if (end == digits.c_str() || !std::isfinite(d)) return std::nullopt;
  // An integer text too long for a double's exact range still reads as the nearest float.
  return number_json(d);
}

std::optional<Json> first_chart_number(const Json& object, std::initializer_list<std::string_view> keys) {
  // An unusable value does not end the search: with keys value and y, {"value": "n/a", "y": 3}
  // gives 3.
  for (auto key : keys)
    if (const Json* v = member(object, key))
      if (auto n = chart_number(*v)) return n;
  return std::nullopt;
}

std::optional<std::string> first_chart_label(const Json& object, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    const Json* v = member(object, key);
    if (!v) continue;
    auto text = plain_text(*v);
    if (!text) continue;
    std::string trimmed = util::utf8::strip(*text);
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

std::optional<std::string> normalize_chart_color(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string text = util::utf8::strip(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // The view points into `text`, which therefore has to outlive it; the original text is still
  // needed for the fallthrough return.
  std::string_view hex = text;
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  if ((hex.size() == 3 || hex.size() == 6) && std::all_of(hex.begin(), hex.end(), is_hex_digit)) {
    std::string out = "#";
    for (char c : hex) {
      const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += up;
      // Short hex doubles each digit, so "#1af" becomes "#11AAFF".
      if (hex.size() == 3) out += up;
    }
    return out;
  }
  return text;
}

std::vector<std::string> read_chart_colors(const Json* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& entry : *value)
    if (auto c = normalize_chart_color(entry)) out.push_back(std::move(*c));
  return out;
}

std::string normalize_chart_type(const Json* value) {
  if (value && value->is_string()) {
    const std::string type = util::utf8::ascii_lower(util::utf8::strip(value->get_ref<const std::string&>()));
    if (std::find(SUPPORTED_CHART_TYPES.begin(), SUPPORTED_CHART_TYPES.end(), type) != SUPPORTED_CHART_TYPES.end())
      return type;
  }
  return "bar";
}

Json normalize_chart_data_labels(const Json* value) {
  if (!value) return nullptr;
  if (value->is_boolean()) return value->get<bool>() ? Json("top") : Json(nullptr);
  if (value->is_string()) {
    const std::string pos = util::utf8::ascii_lower(util::utf8::strip(value->get_ref<const std::string&>()));
    if (std::find(DATA_LABEL_POSITIONS.begin(), DATA_LABEL_POSITIONS.end(), pos) != DATA_LABEL_POSITIONS.end())
      return pos;
  }
  return nullptr;
}

// The result is a borrowed pointer into `theme`, valid only while the theme lives unchanged.
const Json* theme_colors(const Json& theme) {
  if (const Json* data = member(theme, "data"))
    if (const Json* colors = member(*data, "colors"); colors && colors->is_object()) return colors;
  if (const Json* colors = member(theme, "colors"); colors && colors->is_object()) return colors;
  return nullptr;
}

std::vector<std::string> theme_chart_palette(const Json& theme) {
  std::vector<std::string> out;
  const Json* colors = theme_colors(theme);
  if (!colors) return out;
  auto collect = [&](auto keys) {
    for (auto key : keys)
      if (const Json* v = member(*colors, key))
        if (auto c = normalize_chart_color(*v)) out.push_back(std::move(*c));
  };
  // Invalid or missing keys leave no gap: if graph_0 is unusable, graph_1 becomes the first
  // colour. A single valid graph colour is enough to keep the fallback keys out.
  collect(THEME_GRAPH_COLOR_KEYS);
  if (out.empty())
    collect(std::array<std::string_view, 5>{"primary", "card", "stroke", "background_text", "primary_text"});
  return out;
}

}  // namespace qv::chat
