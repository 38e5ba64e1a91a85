// Hex <-> OKLCH conversion and the WCAG contrast ratio.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "slides/oklch_color.hpp"

namespace qv::slides {
namespace {

TEST(HexColour, AcceptsSixDigitsAfterTrimmingAndLeadingHashes) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"#aabbcc", true}, {"AABBCC", true}, {"  #AaBbCc\t", true}, {"##112233", true},
      {"#FFF", false},   {"12345G", false}, {"", false},          {"#", false},
      {"#1234567", false}, {"# 123456", false}, {"12#3456", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_hex_color(c.text), c.valid) << c.text;
    if (c.valid) {
      EXPECT_NO_THROW(hex_to_oklch(c.text)) << c.text;
    } else {
      EXPECT_THROW(hex_to_oklch(c.text), InvalidHexColor) << c.text;
    }
  }
}

TEST(HexColour, KnownOklchValues) {
  struct Case {
    const char* hex;
    double l, c, h;  // h < 0: achromatic, hue not compared
  };
  // Reference values of the OKLab definition for the sRGB primaries and the greys.
  const Case cases[] = {
      {"#ffffff", 1.0, 0.0, -1},         {"#000000", 0.0, 0.0, -1},
      {"#ff0000", 0.62796, 0.25768, 29.234}, {"#00ff00", 0.86644, 0.29483, 142.495},
      {"#0000ff", 0.45201, 0.31321, 264.052},
  };
  for (const auto& c : cases) {
    const Oklch o = hex_to_oklch(c.hex);
    EXPECT_NEAR(o.l, c.l, 1e-4) << c.hex;
    EXPECT_NEAR(o.c, c.c, 1e-4) << c.hex;
    if (c.h >= 0) {
      EXPECT_NEAR(o.h, c.h, 1e-2) << c.hex;
    }
    EXPECT_GE(o.h, 0.0);
    EXPECT_LT(o.h, 360.0);
  }
}

TEST(HexColour, EverySrgbColourOfAGridSurvivesTheRoundTrip) {
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", r, g, b);
        ASSERT_EQ(oklch_to_hex(hex_to_oklch(hex)), hex);
      }
  EXPECT_EQ(oklch_to_hex(hex_to_oklch("#ABCDEF")), "#abcdef");
}

TEST(HexColour, OutOfGamutColoursAreClippedPerChannel) {
  EXPECT_EQ(oklch_to_hex({1.5, 0, 0}), "#ffffff");
  EXPECT_EQ(oklch_to_hex({-0.2, 0, 0}), "#000000");
  // A vivid red far outside sRGB keeps its dominant channel at the top and the others at 0.
  const std::string red = oklch_to_hex({0.63, 0.4, 29});
  EXPECT_EQ(red.substr(0, 3), "#ff");
  EXPECT_EQ(red.substr(5), "00");
  // Hue is read modulo 360.
  EXPECT_EQ(oklch_to_hex({0.6, 0.1, 400}), oklch_to_hex({0.6, 0.1, 40}));
}

TEST(Contrast, WcagRatios) {
  const Oklch white = hex_to_oklch("#ffffff"), black = hex_to_oklch("#000000");
  EXPECT_NEAR(contrast_ratio(white, black), 21.0, 1e-6);
  EXPECT_NEAR(contrast_ratio(black, white), 21.0, 1e-6);
  EXPECT_NEAR(contrast_ratio(white, white), 1.0, 1e-9);
  // Published WCAG figures: #777777 on white 4.48, #0000ff on white 8.59.
  EXPECT_NEAR(contrast_ratio(hex_to_oklch("#777777"), white), 4.48, 0.01);
  EXPECT_NEAR(contrast_ratio(hex_to_oklch("#0000ff"), white), 8.59, 0.01);
}

}  // namespace
}  // namespace qv::slides
