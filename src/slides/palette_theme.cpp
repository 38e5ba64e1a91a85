/*
 * Fills a ThemeData from a generated palette, taking card, stroke and graph colours from its
 * lightness variations.
 */
#include "slides/palette_theme.hpp"

#include "slides/lightness_steps.hpp"
#include "slides/palette_generator.hpp"

namespace qv::slides {

ThemeData theme_data_from_palette(const GeneratedColorPalette& palette) {
  const bool dark_theme = palette.background_lightness < IS_DARK_BELOW;
  const auto background_step = [&](int distance) {
    // Equal minimum and maximum ask for an exact distance. A background lightness of 0.97 is
    // nearest "50", giving card "100" and stroke "200"; 0.3 is nearest "900", giving "800" and
    // "700". variation_at throws if the palette lacks the key.
    return variation_at(palette.background_variations,
                        get_lightness_key_at_distance(palette.background_lightness, distance, distance, !dark_theme));
  };

  ThemeData theme;
  theme.primary = palette.primary;
  theme.background = palette.background;
  theme.card = background_step(1);
  theme.stroke = background_step(2);
  theme.background_text = palette.text_1;
  theme.primary_text = palette.text_2;
  const size_t steps = LIGHTNESS_VALUES.size();
  for (size_t i = 0; i < steps; ++i) {
    // LIGHTNESS_VALUES runs lightest first.
    const size_t step = dark_theme ? i : steps - 1 - i;
    // On a light theme graph 0 takes step 9, "900"; on a dark one it takes step 0, "50".
    theme.graph(i) = variation_at(palette.primary_variations, LIGHTNESS_VALUES[step].key);
  }
  return theme;
}

}  // namespace qv::slides
