// The ten lightness steps and the lookup of a step at a distance.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "slides/lightness_steps.hpp"

namespace qv::slides {
namespace {

struct LookupCase {
  double lightness;
  std::optional<int> min_distance, max_distance;
  std::optional<bool> prefer_dark;
  const char* expected;
};

TEST(LightnessKeyAtDistance, PicksByDistanceAndPreference) {
  const LookupCase cases[] = {
      // One step away from "300" (0.78): "400" darker, "200" lighter and closer to 0.8.
      {0.8, 1, 1, true, "400"},
      {0.8, 1, 1, std::nullopt, "200"},
      {0.8, 1, 1, false, "200"},
      {0.8, 0, 2, true, "500"},
      {0.8, 0, 2, false, "100"},
      // Only one side exists at the ends of the scale.
      {0.97, 1, 1, true, "100"},
      {0.97, 2, 2, true, "200"},
      {0.97, 1, 1, false, "100"},
      {0.2, 1, 1, false, "800"},
      {0.2, 2, 2, false, "700"},
      {0.2, 1, 1, true, "800"},
      {0.4, 1, 1, false, "700"},
      {0.4, 2, 2, false, "600"},
      // No distances: the nearest step.
      {0.52, std::nullopt, std::nullopt, std::nullopt, "600"},
      {0.69, std::nullopt, std::nullopt, std::nullopt, "400"},
      {0.0, std::nullopt, std::nullopt, std::nullopt, "900"},
      // The maximum defaults to the minimum; reversed distances are swapped.
      {0.8, 1, std::nullopt, true, "400"},
      {0.8, 2, 1, true, "500"},
      // Nothing that far away: the nearest step.
      {0.8, 20, 30, true, "300"},
      // Without preference the candidate closest to the value.
      {0.745, 1, 1, std::nullopt, "400"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_lightness_key_at_distance(c.lightness, c.min_distance, c.max_distance, c.prefer_dark), c.expected)
        << "lightness " << c.lightness;
  }
}

TEST(LightnessVariations, TenStepsInKeyOrderWithTheBaseChromaAndHue) {
  const auto greys = lightness_variations(Oklch{0.5, 0, 0});
  const char* keys[] = {"50", "100", "200", "300", "400", "500", "600", "700", "800", "900"};
  ASSERT_EQ(greys.size(), 10u);
  for (size_t i = 0; i < greys.size(); ++i) {
    EXPECT_EQ(greys[i].first, keys[i]);
    // A grey stays in gamut, so each step reads back at its own lightness.
    EXPECT_NEAR(hex_to_oklch(greys[i].second).l, LIGHTNESS_VALUES[i].lightness, 0.005) << keys[i];
    EXPECT_NEAR(hex_to_oklch(greys[i].second).c, 0.0, 0.001) << keys[i];
  }
  // A muted blue stays inside sRGB at the middle steps, where it keeps its chroma and hue.
  const Oklch blue{0.5, 0.05, 250};
  const auto blues = lightness_variations(blue);
  for (const char* key : {"300", "400", "500", "600", "700"}) {
    const Oklch back = hex_to_oklch(variation_at(blues, key));
    EXPECT_NEAR(back.h, blue.h, 2.0) << key;
    EXPECT_NEAR(back.c, blue.c, 0.003) << key;
  }
  EXPECT_THROW(variation_at(blues, "1000"), std::out_of_range);
}

}  // namespace
}  // namespace qv::slides
