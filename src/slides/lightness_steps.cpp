/*
 * Builds a colour's ten lightness variations and picks a step key by its distance from a given
 * lightness. Lookups count steps from the darkest, and step_by_darkness maps that index back onto
 * the lightest-first table, so a smaller index means a darker step. get_lightness_key_at_distance
 * finds the nearest step, gathers the candidates around it that exist and narrows them to one key,
 * which variation_at can turn into hex text.
 */
#include "slides/lightness_steps.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::slides {

namespace {

// Steps ordered darkest first: index 0 is "900", index 9 is "50".
constexpr size_t STEP_COUNT = LIGHTNESS_VALUES.size();
// The index must stay below STEP_COUNT, or the unsigned subtraction wraps. Index 4 reads entry 10
// - 1 - 4 = 5, which is "500".
const LightnessStep& step_by_darkness(size_t index) { return LIGHTNESS_VALUES[STEP_COUNT - 1 - index]; }

size_t nearest_step(double lightness) {
  size_t best = 0;
  for (size_t i = 1; i < STEP_COUNT; ++i)
    // Strictly closer only: on a tie the darker step, met first, stays.
    if (std::abs(step_by_darkness(i).lightness - lightness) < std::abs(step_by_darkness(best).lightness - lightness))
      best = i;
  return best;
}

}  // namespace

LightnessVariations lightness_variations(const Oklch& base) {
  LightnessVariations out;
  out.reserve(STEP_COUNT);
  // The base's own lightness is not used, so two colours differing only in lightness give the same
  // ten entries.
  for (const auto& step : LIGHTNESS_VALUES)
    out.emplace_back(std::string(step.key), oklch_to_hex(Oklch{step.lightness, base.c, base.h}));
  return out;
}

const std::string& variation_at(const LightnessVariations& variations, std::string_view key) {
  // The result refers into `variations`, so the map must outlive it.
  for (const auto& [k, hex] : variations)
    if (k == key) return hex;
  throw std::out_of_range("no lightness variation " + std::string(key));
}

std::string_view get_lightness_key_at_distance(double lightness, std::optional<int> min_distance,
                                               std::optional<int> max_distance, std::optional<bool> prefer_dark) {
  const size_t nearest = nearest_step(lightness);
  int low = std::max(0, min_distance.value_or(0));
  int high = max_distance.value_or(low);
  if (high < low) std::swap(low, high);

  std::vector<size_t> candidates;  // indices in darkness order
  for (int d = low; d <= high; ++d) {
    // Signed arithmetic lets a place beyond either end show up as negative or too large and be
    // skipped. At d = 0 the same index is added twice, which changes no choice below.
    const long darker = static_cast<long>(nearest) - d, lighter = static_cast<long>(nearest) + d;
    if (darker >= 0 && darker < static_cast<long>(STEP_COUNT)) candidates.push_back(static_cast<size_t>(darker));
    if (lighter >= 0 && lighter < static_cast<long>(STEP_COUNT)) candidates.push_back(static_cast<size_t>(lighter));
  }
  if (candidates.empty()) return step_by_darkness(nearest).key;

  size_t chosen;
  if (prefer_dark.has_value()) {
    // Dark: the darkest candidate not lighter than the nearest step; light: the mirror image.
    // Without such a candidate the darkest (lightest) of all.
    std::vector<size_t> same_side;
    // For lightness 0.3, distance 1 and a dark preference, the only candidate is index 1, lighter
    // than nearest index 0, so the fallback pool yields "800".
    for (size_t c : candidates)
      if (*prefer_dark ? c <= nearest : c >= nearest) same_side.push_back(c);
    const auto& pool = same_side.empty() ? candidates : same_side;
    chosen = *prefer_dark ? *std::min_element(pool.begin(), pool.end()) : *std::max_element(pool.begin(), pool.end());
  } else {
    chosen = candidates.front();
    for (size_t c : candidates) {
      const double distance = std::abs(step_by_darkness(c).lightness - lightness);
      const double best = std::abs(step_by_darkness(chosen).lightness - lightness);
      if (distance < best || (distance == best && c < chosen)) chosen = c;
    }
  }
  return step_by_darkness(chosen).key;
}

}  // namespace qv::slides
