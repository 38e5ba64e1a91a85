#pragma once
// Colour maths of the palette generator: hex sRGB to and from OKLCH, and the WCAG 2 contrast
// ratio. OKLCH is used because equal lightness steps look equally far apart there.
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::slides {

// An OKLCH colour: lightness 0..1, chroma (0..0.4 when generated), hue in degrees 0..360.
struct Oklch {
  double l = 0;
  double c = 0;
  double h = 0;
};

// Raised for a colour text that is not six hex digits once trimmed and stripped of leading "#".
class InvalidHexColor : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// " #AbC123" -> the colour; three-digit forms are refused. Throws InvalidHexColor.
Oklch hex_to_oklch(std::string_view hex);
// True when hex_to_oklch would accept the text.
bool is_valid_hex_color(std::string_view hex);

// "#" and six lower-case hex digits; colours outside sRGB are clipped per channel.
std::string oklch_to_hex(const Oklch& colour);

// The WCAG 2 contrast ratio (1..21) of the two colours, taken in clipped sRGB.
double contrast_ratio(const Oklch& a, const Oklch& b);

}  // namespace qv::slides
