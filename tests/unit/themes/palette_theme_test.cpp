// Theme colours made from a palette: which steps become card, stroke and graph colours.
#include <gtest/gtest.h>

#include <string>

#include "slides/lightness_steps.hpp"
#include "slides/palette_generator.hpp"
#include "slides/palette_theme.hpp"

namespace qv::slides {
namespace {

// Variation maps whose values name their own step ("bg-300"), so the picks are visible.
LightnessVariations marked(const std::string& prefix) {
  // Filled in the order of LIGHTNESS_VALUES, with each step present, so any step the theme asks
  // for can be found.
  LightnessVariations out;
  for (const auto& step : LIGHTNESS_VALUES) out.emplace_back(std::string(step.key), prefix + std::string(step.key));
  return out;
}

// The lightness is set apart from the background hex and need not match it, which lets a case
// choose any lightness. Accent fields stay at their defaults.
GeneratedColorPalette palette_with_background(double lightness) {
  GeneratedColorPalette p;
  p.primary = "#123456";
  p.background = "#fedcba";
  p.text_1 = "#010101";
  p.text_2 = "#020202";
  p.background_lightness = lightness;
  p.primary_variations = marked("p-");
  p.background_variations = marked("bg-");
  return p;
}

TEST(PaletteTheme, CardAndStrokeStepTowardsTheMiddle) {
  struct Case {
    double background_lightness;
    const char *card, *stroke;
  };
  // The card is one step and the stroke two steps from the step nearest the background. For 0.8
  // that is "300", so the darker side gives "400" and "500"; for 0.4 it is "800", so the lighter
  // side gives "700" and "600".
  const Case cases[] = {
      {0.97, "bg-100", "bg-200"},  // light: darker steps
      {0.8, "bg-400", "bg-500"},
      {0.65, "bg-600", "bg-700"},  // exactly at the threshold counts as light
      {0.2, "bg-800", "bg-700"},   // dark: lighter steps
      {0.4, "bg-700", "bg-600"},
  };
  for (const auto& c : cases) {
    const ThemeData theme = theme_data_from_palette(palette_with_background(c.background_lightness));
    EXPECT_EQ(theme.card, c.card) << c.background_lightness;
    EXPECT_EQ(theme.stroke, c.stroke) << c.background_lightness;
    EXPECT_EQ(theme.primary, "#123456");
    EXPECT_EQ(theme.background, "#fedcba");
    EXPECT_EQ(theme.background_text, "#010101");
    EXPECT_EQ(theme.primary_text, "#020202");
  }
}

TEST(PaletteTheme, GraphColoursRunFromTheBackgroundsOppositeEnd) {
  const char* dark_to_light[] = {"900", "800", "700", "600", "500", "400", "300", "200", "100", "50"};
  const ThemeData light = theme_data_from_palette(palette_with_background(0.9));
  const ThemeData dark = theme_data_from_palette(palette_with_background(0.1));
  for (size_t i = 0; i < 10; ++i) {
    // On a light background graph 0 is the darkest step, "900", and graph 9 the lightest, "50". A
    // dark background reverses this, so the first graph colours stand out most in both cases.
    EXPECT_EQ(light.graph(i), std::string("p-") + dark_to_light[i]);
    EXPECT_EQ(dark.graph(i), std::string("p-") + dark_to_light[9 - i]);
  }
}

// Uses real variations instead of marked ones. White is nearest to "50", the lightest step, so
// card and stroke land on "100" and "200".
TEST(PaletteTheme, GeneratedPaletteGivesTheStepsOfItsOwnBackground) {
  const auto palette = generate_color_palette({.primary = "#808080", .background = "#ffffff"});
  const ThemeData theme = theme_data_from_palette(palette);
  EXPECT_EQ(theme.card, variation_at(palette.background_variations, "100"));
  EXPECT_EQ(theme.stroke, variation_at(palette.background_variations, "200"));
  EXPECT_EQ(theme.graph_0, variation_at(palette.primary_variations, "900"));
  EXPECT_EQ(theme.graph_9, variation_at(palette.primary_variations, "50"));
}

}  // namespace
}  // namespace qv::slides
