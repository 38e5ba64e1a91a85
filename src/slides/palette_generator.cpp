#include "slides/palette_generator.hpp"

#include "slides/lightness_steps.hpp"

namespace qv::slides {

namespace {

constexpr double MAX_CHROMA = 0.4;

std::optional<Oklch> given(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return hex_to_oklch(*text);
}

// A random pick may lie outside sRGB, and its hex text clips it, which can move its contrast
// below the rule: a pick must pass both as chosen and as written.
Oklch as_written(const Oklch& colour) { return hex_to_oklch(oklch_to_hex(colour)); }

bool readable(const Oklch& colour, const Oklch& surface) {
  return contrast_ratio(colour, surface) >= MIN_GENERATED_CONTRAST &&
         contrast_ratio(as_written(colour), as_written(surface)) >= MIN_GENERATED_CONTRAST;
}

Oklch random_colour(PaletteRandomEngine& rng) {
  return {random_between(rng, 0, 1), random_between(rng, 0, MAX_CHROMA), random_between(rng, 0, 360)};
}

Oklch background_for(const Oklch& primary, PaletteRandomEngine& rng) {
  for (int i = 0; i < BACKGROUND_RETRIES; ++i) {
    const Oklch candidate = random_colour(rng);
    if (readable(candidate, primary)) return candidate;
  }
  return is_dark(primary) ? Oklch{1, 0, 0} : Oklch{0, 0, 0};
}

// Accent n (1 or 2): close to the primary's lightness, any chroma, and a hue n quarter turns
// or more away from the primary's (without wrapping around the hue circle).
Oklch accent_for(const Oklch& primary, int n, PaletteRandomEngine& rng) {
  return {random_at_distance(rng, primary.l, 0, 1, 0, 0.1),
          random_at_distance(rng, primary.c, 0, MAX_CHROMA, 0, MAX_CHROMA),
          random_at_distance(rng, primary.h, 0, 360, n * 90.0, (n + 1) * 90.0)};
}

// A near-neutral text colour readable on `surface`: light on a dark surface, dark on a light one.
Oklch text_for(const Oklch& surface, double max_chroma, double fallback_dark_surface, double fallback_light_surface,
               PaletteRandomEngine& rng) {
  const bool dark_surface = is_dark(surface);
  for (int i = 0; i < TEXT_RETRIES; ++i) {
    const Oklch candidate{dark_surface ? random_between(rng, 0.8, 1.0) : random_between(rng, 0.0, 0.2),
                          random_between(rng, 0, max_chroma), random_between(rng, 0, 360)};
    if (readable(candidate, surface)) return candidate;
  }
  return {dark_surface ? fallback_dark_surface : fallback_light_surface, 0, 0};
}

}  // namespace

PaletteColours choose_palette_colours(const PaletteInput& input, PaletteRandomEngine& rng) {
  // Every given colour is converted first, so a bad one fails before any drawing.
  const auto primary = given(input.primary), background = given(input.background);
  const auto accent_1 = given(input.accent_1), accent_2 = given(input.accent_2);
  const auto text_1 = given(input.text_1), text_2 = given(input.text_2);

  PaletteColours out;
  out.primary = primary ? *primary : random_colour(rng);
  out.background = background ? *background : background_for(out.primary, rng);
  out.accent_1 = accent_1 ? *accent_1 : accent_for(out.primary, 1, rng);
  out.accent_2 = accent_2 ? *accent_2 : accent_for(out.primary, 2, rng);
  out.text_1 = text_1 ? *text_1 : text_for(out.background, 0.02, 1.0, 0.0, rng);
  out.text_2 = text_2 ? *text_2 : text_for(out.primary, 0.04, 0.9, 0.1, rng);
  return out;
}

GeneratedColorPalette generate_color_palette(const PaletteInput& input, PaletteRandomEngine& rng) {
  const PaletteColours colours = choose_palette_colours(input, rng);
  GeneratedColorPalette p;
  p.primary = oklch_to_hex(colours.primary);
  p.background = oklch_to_hex(colours.background);
  p.accent_1 = oklch_to_hex(colours.accent_1);
  p.accent_2 = oklch_to_hex(colours.accent_2);
  p.text_1 = oklch_to_hex(colours.text_1);
  p.text_2 = oklch_to_hex(colours.text_2);
  p.primary_variations = lightness_variations(colours.primary);
  p.background_variations = lightness_variations(colours.background);
  p.accent_1_variations = lightness_variations(colours.accent_1);
  p.accent_2_variations = lightness_variations(colours.accent_2);
  p.primary_lightness = colours.primary.l;
  p.background_lightness = colours.background.l;
  p.accent_1_lightness = colours.accent_1.l;
  p.accent_2_lightness = colours.accent_2.l;
  p.text_1_lightness = colours.text_1.l;
  p.text_2_lightness = colours.text_2.l;
  return p;
}

}  // namespace qv::slides
