/*
 * Repairs a list of layout indexes in place, first to the right length and range, then with extra
 * contents picks put at the front or behind the title slide.
 */
#include "generation/layouts/layout_picks.hpp"

#include <algorithm>
#include <random>

namespace qv::generation {

namespace {

long long random_index(size_t layout_count) {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // Both ends of the distribution are inclusive, hence the minus 1: with 5 layouts it draws 0 to
  // 4. The count must be at least 1, which the caller's lower bound ensures.
  std::uniform_int_distribution<long long> pick(0, static_cast<long long>(layout_count) - 1);
  return pick(engine);
}

}  // namespace

std::vector<long long>& normalize_presentation_structure(std::vector<long long>& picks, size_t outline_count,
                                                         size_t layout_count) {
  layout_count = std::max<size_t>(layout_count, 1);
  if (picks.size() > outline_count) picks.resize(outline_count);
  while (picks.size() < outline_count) picks.push_back(random_index(layout_count));
  for (auto& pick : picks)
    if (pick < 0 || pick >= static_cast<long long>(layout_count)) pick = random_index(layout_count);
  return picks;
}

void insert_toc_layouts(std::vector<long long>& picks, int toc_count, bool include_title_slide, int toc_layout_index) {
  if (toc_count <= 0 || toc_layout_index == -1) return;
  // An empty list has no position 1, so the insertion point is held to the list's size.
  const size_t at = std::min(picks.size(), static_cast<size_t>(include_title_slide ? 1 : 0));
  picks.insert(picks.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(toc_count), toc_layout_index);
}

}  // namespace qv::generation
