// The palette generator, checked by its rules over many random palettes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "slides/lightness_steps.hpp"
#include "slides/palette_generator.hpp"

namespace qv::slides {
namespace {

constexpr int RUNS = 300;

bool same_colour(const Oklch& a, const Oklch& b) { return a.l == b.l && a.c == b.c && a.h == b.h; }

// A generated text colour: readable on its surface, or the fixed fallback of that surface.
void expect_text_rule(const Oklch& text, const Oklch& surface, double max_chroma, double fallback_dark,
                      double fallback_light, const char* what) {
  const bool dark = is_dark(surface);
  const bool in_range = dark ? text.l >= 0.8 && text.l < 1.0 : text.l >= 0.0 && text.l < 0.2;
  const bool generated = in_range && text.c >= 0 && text.c < max_chroma &&
                         contrast_ratio(text, surface) >= MIN_GENERATED_CONTRAST;
  const bool fallback = text.l == (dark ? fallback_dark : fallback_light) && text.c == 0.0;
  EXPECT_TRUE(generated || fallback) << what << ": l " << text.l << " c " << text.c;
}

TEST(PaletteGenerator, GeneratedColoursFollowTheContrastRules) {
  PaletteRandomEngine rng(2024);
  for (int run = 0; run < RUNS; ++run) {
    const PaletteColours p = choose_palette_colours({}, rng);
    ASSERT_TRUE(p.primary.l >= 0 && p.primary.l < 1 && p.primary.c >= 0 && p.primary.c < 0.4 && p.primary.h >= 0 &&
                p.primary.h < 360);
    if (contrast_ratio(p.background, p.primary) < MIN_GENERATED_CONTRAST) {
      // Only the fallback may miss the contrast: white behind a dark primary, else black.
      EXPECT_TRUE(same_colour(p.background, is_dark(p.primary) ? Oklch{1, 0, 0} : Oklch{0, 0, 0}));
    }
    expect_text_rule(p.text_1, p.background, 0.02, 1.0, 0.0, "text_1");
    expect_text_rule(p.text_2, p.primary, 0.04, 0.9, 0.1, "text_2");
    for (int n : {1, 2}) {
      const Oklch& accent = n == 1 ? p.accent_1 : p.accent_2;
      EXPECT_LE(std::abs(accent.l - p.primary.l), 0.1 + 1e-12);
      EXPECT_TRUE(accent.l >= 0 && accent.l <= 1);
      EXPECT_TRUE(accent.c >= 0 && accent.c <= 0.4);
      // Measured along the scale, without wrapping around the hue circle.
      const double hue_distance = std::abs(accent.h - p.primary.h);
      EXPECT_TRUE(hue_distance >= n * 90.0 - 1e-9 && hue_distance <= (n + 1) * 90.0 + 1e-9)
          << "accent " << n << ": " << p.primary.h << " -> " << accent.h;
      EXPECT_TRUE(accent.h >= 0 && accent.h <= 360);
    }
  }
}

TEST(PaletteGenerator, BlackPrimaryGetsAContrastingBackgroundAndLightText) {
  for (int run = 0; run < 50; ++run) {
    const auto palette = generate_color_palette({.primary = "#000000"});
    EXPECT_EQ(palette.primary, "#000000");
    EXPECT_GE(contrast_ratio(hex_to_oklch(palette.background), Oklch{0, 0, 0}), 6.0 - 1e-6);
    EXPECT_TRUE((palette.text_2_lightness >= 0.8 && palette.text_2_lightness < 1.0) ||
                palette.text_2_lightness == 0.9);
  }
}

TEST(PaletteGenerator, WrittenColoursKeepTheContrastTheyWereChosenFor) {
  // A pick outside sRGB is clipped when written as hex, which can take its contrast below the
  // rule; the palette a user receives is the hex text, so that is what must hold.
  PaletteRandomEngine rng(7);
  for (int run = 0; run < 3000; ++run) {
    const auto p = generate_color_palette({.primary = "#000000"}, rng);
    EXPECT_GE(contrast_ratio(hex_to_oklch(p.background), hex_to_oklch(p.primary)), MIN_GENERATED_CONTRAST - 1e-6)
        << p.background << " behind " << p.primary;
  }
}

TEST(PaletteGenerator, GivenColoursAreKeptWithoutAnyContrastCheck) {
  // Six near-identical colours: none would pass a contrast check, all are kept.
  const PaletteInput input{" #101010", "#111111", "#121212", "#131313", "#141414", "##151515"};
  const auto palette = generate_color_palette(input);
  EXPECT_EQ(palette.primary, "#101010");
  EXPECT_EQ(palette.background, "#111111");
  EXPECT_EQ(palette.accent_1, "#121212");
  EXPECT_EQ(palette.accent_2, "#131313");
  EXPECT_EQ(palette.text_1, "#141414");
  EXPECT_EQ(palette.text_2, "#151515");
  EXPECT_DOUBLE_EQ(palette.background_lightness, hex_to_oklch("#111111").l);
  EXPECT_DOUBLE_EQ(palette.text_2_lightness, hex_to_oklch("#151515").l);
  EXPECT_EQ(generate_color_palette({.primary = "#ABCDEF"}).primary, "#abcdef");
}

TEST(PaletteGenerator, VariationsCoverTheTenStepsOfEachBaseColour) {
  const auto palette = generate_color_palette({.primary = "#808080", .background = "#ffffff"});
  for (const auto* variations : {&palette.primary_variations, &palette.background_variations,
                                 &palette.accent_1_variations, &palette.accent_2_variations}) {
    ASSERT_EQ(variations->size(), LIGHTNESS_VALUES.size());
    for (size_t i = 0; i < variations->size(); ++i) EXPECT_EQ((*variations)[i].first, LIGHTNESS_VALUES[i].key);
  }
  // Greys stay in gamut: each step reads back at its lightness.
  for (size_t i = 0; i < LIGHTNESS_VALUES.size(); ++i)
    EXPECT_NEAR(hex_to_oklch(palette.background_variations[i].second).l, LIGHTNESS_VALUES[i].lightness, 0.005);
}

TEST(PaletteGenerator, EmptyTextCountsAsMissingAndRepeatedCallsDiffer) {
  std::set<std::string> backgrounds;
  for (int run = 0; run < 5; ++run) backgrounds.insert(generate_color_palette({.background = ""}).background);
  EXPECT_GT(backgrounds.size(), 1u);
}

TEST(PaletteGenerator, AnUnconvertibleGivenColourFails) {
  for (const char* bad : {"#FFF", "12345G", "   "})
    EXPECT_THROW(generate_color_palette({.text_2 = bad}), InvalidHexColor) << bad;
}

}  // namespace
}  // namespace qv::slides
