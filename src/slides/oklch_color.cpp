/*
 * Converts between hex text and OKLCH and measures the contrast of two colours. Reading goes from
 * hex digits through linear sRGB and OKLab to lightness, chroma and hue; writing takes the inverse
 * path and ends with clipping and rounding to bytes. contrast_ratio shares the clipping step with
 * oklch_to_hex but skips the rounding, so its result can differ slightly from the contrast of the
 * written hex colours.
 */
#include "slides/oklch_color.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "util/utf8.hpp"

namespace qv::slides {

namespace {

using Rgb = std::array<double, 3>;

double srgb_to_linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double c) {
  // Negative channels, which colours outside sRGB produce, take the linear branch. The power
  // branch would give NaN for them, and clamping would not repair that.
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The six digits of a colour text, or empty when it has none.
std::string hex_digits(std::string_view text) {
  std::string s = util::utf8::strip(text);
  // Every leading "#" is dropped, so "##aabbcc" gives "aabbcc", while "#abc" leaves three digits
  // and is refused.
  const size_t start = s.find_first_not_of('#');
  s = start == std::string::npos ? std::string() : s.substr(start);
  if (s.size() != 6) return {};
  for (char c : s)
    if (hex_digit(c) < 0) return {};
  return s;
}

// Linear sRGB of an OKLCH colour (the inverse OKLab matrices), unclipped.
Rgb oklch_to_linear_srgb(const Oklch& colour) {
  const double hue = std::fmod(colour.h, 360.0) * std::numbers::pi / 180.0;
  const double L = colour.l, a = colour.c * std::cos(hue), b = colour.c * std::sin(hue);
  // These are cube roots of the cone responses, hence the cubing below; hex_to_oklch takes
  // std::cbrt at the matching point.
  const double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
  const double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
  const double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
  const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

// Gamma-encoded sRGB channels 0..1, each clipped on its own.
Rgb oklch_to_clipped_srgb(const Oklch& colour) {
  Rgb rgb = oklch_to_linear_srgb(colour);
  // Encoding comes before clipping, so the results are within 0..1 and can be scaled straight to
  // bytes.
  for (double& v : rgb) v = std::clamp(linear_to_srgb(v), 0.0, 1.0);
  return rgb;
}

double relative_luminance(const Rgb& srgb) {
  // Expects gamma-encoded channels and decodes them again, because the luminance weights apply to
  // linear light. The weights add up to 1, so white has luminance 1.
  return 0.2126 * srgb_to_linear(srgb[0]) + 0.7152 * srgb_to_linear(srgb[1]) + 0.0722 * srgb_to_linear(srgb[2]);
}

}  // namespace

bool is_valid_hex_color(std::string_view hex) { return !hex_digits(hex).empty(); }

Oklch hex_to_oklch(std::string_view hex) {
  // An empty result marks a refused text, so past this check every hex_digit call returns 0..15
  // and "ff" becomes (15 * 16 + 15) / 255 = 1.
  const std::string digits = hex_digits(hex);
  if (digits.empty()) throw InvalidHexColor("Invalid hex color: " + std::string(hex));
  Rgb linear;
  for (int i = 0; i < 3; ++i)
    linear[i] = srgb_to_linear((hex_digit(digits[2 * i]) * 16 + hex_digit(digits[2 * i + 1])) / 255.0);
  const auto [r, g, bl] = linear;
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * bl);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * bl);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * bl);
  const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  const double b = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  double hue = std::atan2(b, a) * 180.0 / std::numbers::pi;
  hue = std::fmod(hue, 360.0);
  // atan2 gives -180..180 degrees; a hue of -90 becomes 270.
  if (hue < 0) hue += 360.0;
  return {L, std::hypot(a, b), hue};
}

std::string oklch_to_hex(const Oklch& colour) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out = "#";
  for (double v : oklch_to_clipped_srgb(colour)) {
    // nearbyint rounds halves to even under the default rounding mode.
    const int byte = static_cast<int>(std::nearbyint(v * 255.0));
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 15];
  }
  return out;
}

double contrast_ratio(const Oklch& a, const Oklch& b) {
  const double la = relative_luminance(oklch_to_clipped_srgb(a));
  const double lb = relative_luminance(oklch_to_clipped_srgb(b));
  // Taking the larger luminance on top makes the argument order irrelevant. Black against white
  // gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace qv::slides
