#pragma once
// The ten lightness steps of a palette colour ("50" lightest .. "900" darkest) and the lookup of
// a step some places darker or lighter than a given lightness, used for card and stroke colours.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "slides/oklch_color.hpp"
#include "slides/theme_records.hpp"

namespace qv::slides {

struct LightnessStep {
  std::string_view key;
  double lightness;
};

// In key order, lightest first.
inline constexpr std::array<LightnessStep, 10> LIGHTNESS_VALUES{{
    {"50", 0.97}, {"100", 0.93}, {"200", 0.86}, {"300", 0.78}, {"400", 0.7},
    {"500", 0.62}, {"600", 0.54}, {"700", 0.46}, {"800", 0.38}, {"900", 0.3},
}};

// The colour's chroma and hue at each step's lightness, as hex, keyed "50" .. "900".
LightnessVariations lightness_variations(const Oklch& base);

// The hex colour of one step in a variations map; throws std::out_of_range for a missing key.
const std::string& variation_at(const LightnessVariations& variations, std::string_view key);

// The step `min_distance` .. `max_distance` places from the step nearest to `lightness`
// (missing minimum: 0; missing maximum: the minimum). `prefer_dark` true picks the darkest
// candidate, false the lightest, none the one closest to `lightness` (ties to the darker).
std::string_view get_lightness_key_at_distance(double lightness, std::optional<int> min_distance = std::nullopt,
                                               std::optional<int> max_distance = std::nullopt,
                                               std::optional<bool> prefer_dark = std::nullopt);

}  // namespace qv::slides
