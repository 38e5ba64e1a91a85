/*
 * Normalises theme colours and converts and compares them. Other values become "#RRGGBB" through
 * normalize_theme_hex first; the distance, HLS and contrast functions all read their channels
 * through hex_rgb, which does not validate its input. hex_to_hls and hls_to_hex form a round trip
 * for changing a colour, up to rounding to 8-bit channels.
 */
#include "slides/template_theme/theme_colors.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace qv::slides {
namespace {

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Undoes the sRGB transfer curve, since luminance has to be summed in linear light.
double linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relative_luminance(const std::string& hex) {
  const auto [r, g, b] = hex_rgb(hex);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The HLS helper of the standard conversion.
double hue_channel(double m1, double m2, double hue) {
  // Callers pass the hue shifted by a third either way. fmod keeps the sign, so a negative result
  // needs 1 added to land in the 0 to 1 range.
  hue = std::fmod(hue, 1.0);
  if (hue < 0) hue += 1.0;
  if (hue < 1.0 / 6.0) return m1 + (m2 - m1) * hue * 6.0;
  if (hue < 0.5) return m2;
  if (hue < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
  return m1;
}

}  // namespace

// "#abc" becomes "#AABBCC", and eight digits lose their last two. Other lengths, or a character
// that is not a hex digit, give nullopt.
std::optional<std::string> normalize_theme_hex(const std::string& value) {
  std::string v = util::utf8::strip(value);
  const size_t first = v.find_first_not_of('#');
  v = first == std::string::npos ? "" : v.substr(first);
  if (v.size() == 3) v = std::string{v[0], v[0], v[1], v[1], v[2], v[2]};
  else if (v.size() == 8) v.resize(6);
  if (v.size() != 6 || !std::all_of(v.begin(), v.end(), is_hex_digit)) return std::nullopt;
  for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "#" + v;
}

std::optional<std::string> normalize_theme_hex(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return normalize_theme_hex(value.get<std::string>());
}

// Takes six digits with or without "#". A shorter string, or a pair that does not start with a hex
// digit, makes substr or stoi throw.
std::array<int, 3> hex_rgb(const std::string& hex) {
  const std::string digits = hex.size() == 7 ? hex.substr(1) : hex;
  return {std::stoi(digits.substr(0, 2), nullptr, 16), std::stoi(digits.substr(2, 2), nullptr, 16),
          std::stoi(digits.substr(4, 2), nullptr, 16)};
}

double rgb_distance(const std::string& a, const std::string& b) {
  const auto x = hex_rgb(a), y = hex_rgb(b);
  double sum = 0;
  for (int i = 0; i < 3; ++i) sum += double(x[i] - y[i]) * double(x[i] - y[i]);
  return std::sqrt(sum);
}

Hls hex_to_hls(const std::string& hex) {
  const auto rgb = hex_rgb(hex);
  const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  const double maxc = std::max({r, g, b}), minc = std::min({r, g, b});
  Hls out;
  out.l = (minc + maxc) / 2.0;
  // Greys leave here, before the divisions by a zero span.
  if (minc == maxc) return out;
  const double span = maxc - minc;
  out.s = out.l <= 0.5 ? span / (maxc + minc) : span / (2.0 - maxc - minc);
  const double rc = (maxc - r) / span, gc = (maxc - g) / span, bc = (maxc - b) / span;
  // Pure green has rc = 1, gc = 0 and bc = 1, so h = 2 + 1 - 1 = 2, and 2 / 6 is a third of the
  // circle. Reds leaning to blue come out negative and are wrapped below.
  double h = r == maxc ? bc - gc : g == maxc ? 2.0 + rc - bc : 4.0 + gc - rc;
  h = std::fmod(h / 6.0, 1.0);
  out.h = h < 0 ? h + 1.0 : h;
  return out;
}

std::string hls_to_hex(const Hls& hls) {
  double r = hls.l, g = hls.l, b = hls.l;
  if (hls.s != 0.0) {
    const double m2 = hls.l <= 0.5 ? hls.l * (1.0 + hls.s) : hls.l + hls.s - hls.l * hls.s;
    const double m1 = 2.0 * hls.l - m2;
    r = hue_channel(m1, m2, hls.h + 1.0 / 3.0);
    g = hue_channel(m1, m2, hls.h);
    b = hue_channel(m1, m2, hls.h - 1.0 / 3.0);
  }
  // nearbyint follows the current rounding mode, so it is set first: 0.5 * 255 = 127.5 becomes
  // 128, hex 80.
  std::fesetround(FE_TONEAREST);  // nearbyint rounds halves to even
  char out[8];
  // The clamp holds each channel to two hex digits, so the text and its terminator fill the 8
  // bytes exactly.
  auto channel = [](double c) { return static_cast<int>(std::nearbyint(std::clamp(c, 0.0, 1.0) * 255.0)); };
  std::snprintf(out, sizeof out, "#%02X%02X%02X", channel(r), channel(g), channel(b));
  return out;
}

// The order of the colours does not matter. Equal colours give 1, black on white 1.05 / 0.05 = 21;
// the added 0.05 also prevents a division by zero for black.
double contrast_ratio(const std::string& a, const std::string& b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace qv::slides
