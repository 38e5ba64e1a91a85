#pragma once
// The random draws of the palette generator. The engine is passed in so that tests can seed it;
// the generator itself uses palette_random_engine(), which is seeded from the system once per
// thread, so repeated calls give different colours.
#include <optional>
#include <random>

namespace qv::slides {

using PaletteRandomEngine = std::mt19937_64;

PaletteRandomEngine& palette_random_engine();

// Uniform in [min, max).
double random_between(PaletteRandomEngine& rng, double min, double max);

// A value inside [min, max] whose distance from `base` lies between `min_distance` (missing or
// negative: 0) and `max_distance` (missing: unlimited); the two distances are swapped when out
// of order. Drawn uniformly over the union of the range below and the range above the base
// (the scale does not wrap around). When that union is empty: uniform in [min, max].
double random_at_distance(PaletteRandomEngine& rng, double base, double min, double max,
                          std::optional<double> min_distance, std::optional<double> max_distance);

}  // namespace qv::slides
