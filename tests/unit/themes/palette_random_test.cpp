// The draws at a distance from a base value.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "slides/palette_random.hpp"

namespace qv::slides {
namespace {

// Checks random draws by running them many times on engines with fixed seeds, so a result repeats
// from run to run. Draws at a distance must stay inside the permitted ranges, reach each range,
// and favour longer ranges in proportion. Plain draws must stay below their upper bound.
struct DistanceCase {
  const char* name;
  double base, min, max;
  std::optional<double> min_distance, max_distance;
  std::vector<std::pair<double, double>> allowed;  // every draw lies in one of these
};

TEST(RandomAtDistance, DrawsOnlyFromTheAllowedRangesAndReachesEachOfThem) {
  // For base 350 and distances 90 to 180, the lower side is 350 - 180 = 170 to 350 - 90 = 260; the
  // upper side would start at 440, past the scale's end at 360.
  const DistanceCase cases[] = {
      {"both sides", 0.5, 0, 1, 0.1, 0.2, {{0.3, 0.4}, {0.6, 0.7}}},
      {"hue does not wrap", 350, 0, 360, 90, 180, {{170, 260}}},
      {"distances swapped", 0.5, 0, 1, 0.2, 0.1, {{0.3, 0.4}, {0.6, 0.7}}},
      {"negative minimum is zero", 0.5, 0, 1, -3, 0.1, {{0.4, 0.6}}},
      {"no maximum", 100, 0, 360, 200, std::nullopt, {{300, 360}}},
      {"clipped at the edges", 0.05, 0, 1, 0, 0.1, {{0, 0.15}}},
      {"empty union falls back to the whole scale", 0.5, 0, 1, 2, 3, {{0, 1}}},
  };
  PaletteRandomEngine rng(7);
  for (const auto& c : cases) {
    std::vector<int> hits(c.allowed.size(), 0);
    for (int i = 0; i < 2000; ++i) {
      const double v = random_at_distance(rng, c.base, c.min, c.max, c.min_distance, c.max_distance);
      bool inside = false;
      for (size_t r = 0; r < c.allowed.size(); ++r)
        if (v >= c.allowed[r].first - 1e-9 && v <= c.allowed[r].second + 1e-9) {
          inside = true;
          ++hits[r];
        }
      ASSERT_TRUE(inside) << c.name << ": " << v;
    }
    // Staying inside is not enough, since a draw that used one side only would pass that check.
    // Two equal ranges expect about 1000 hits each.
    for (size_t r = 0; r < hits.size(); ++r) EXPECT_GT(hits[r], 200) << c.name << " range " << r;
  }
}

TEST(RandomAtDistance, RangesAreChosenInProportionToTheirLength) {
  // Below the base 0.1 long (0.2..0.3), above it 0.3 long (0.5..0.8): about a quarter below.
  PaletteRandomEngine rng(11);
  int below = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i)
    if (random_at_distance(rng, 0.4, 0.2, 0.8, 0.1, 0.4) < 0.4) ++below;
  // The expected share is 0.1 / (0.1 + 0.3) = 0.25. Picking a side evenly would give 0.5.
  EXPECT_NEAR(below / double(n), 0.25, 0.02);
}

TEST(RandomBetween, StaysInTheHalfOpenRange) {
  PaletteRandomEngine rng(3);
  for (int i = 0; i < 1000; ++i) {
    const double v = random_between(rng, 0.8, 1.0);
    ASSERT_GE(v, 0.8);
    ASSERT_LT(v, 1.0);
  }
}

}  // namespace
}  // namespace qv::slides
