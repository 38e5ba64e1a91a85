/*
 * Supplies a per-thread random engine and draws values either from a plain range or at a bounded
 * distance from a base value.
 */
#include "slides/palette_random.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace qv::slides {

PaletteRandomEngine& palette_random_engine() {
  // Each thread builds its own engine on first use, so draws need no lock. The returned reference
  // belongs to the calling thread.
  thread_local PaletteRandomEngine engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return PaletteRandomEngine(seed);
  }();
  return engine;
}

double random_between(PaletteRandomEngine& rng, double min, double max) {
  // The negated test also catches NaN bounds, which the distribution must not receive; an empty or
  // reversed range gives `min`.
  if (!(max > min)) return min;
  return std::uniform_real_distribution<double>(min, max)(rng);
}

double random_at_distance(PaletteRandomEngine& rng, double base, double min, double max,
                          std::optional<double> min_distance, std::optional<double> max_distance) {
  double low = std::max(0.0, min_distance.value_or(0.0));
  double high = max_distance.value_or(std::numeric_limits<double>::infinity());
  if (high < low) std::swap(low, high);

  const double below_from = std::max(min, base - high), below_to = std::min(max, base - low);
  const double above_from = std::max(min, base + low), above_to = std::min(max, base + high);
  // A side that falls outside the range counts as zero width instead of reducing the other side.
  const double below = std::max(0.0, below_to - below_from);
  const double above = std::max(0.0, above_to - above_from);
  if (below + above <= 0) return random_between(rng, min, max);

  // One draw covers both ranges laid end to end. With base 300 in 0..360 and distances 90..180,
  // below is 120..210 and above is empty, so a pick of 30 gives 150.
  const double pick = random_between(rng, 0.0, below + above);
  return pick < below ? below_from + pick : above_from + (pick - below);
}

}  // namespace qv::slides
