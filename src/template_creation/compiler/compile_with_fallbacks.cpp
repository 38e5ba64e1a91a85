/*
 * Compiles a slide by trying up to four pairs of optional plans, from the full pair down to none,
 * and returns the first layout that succeeds. Pairs with equal content are tried once, which the
 * signature text decides. A failed attempt is logged and leads to the next pair, and the caller's
 * fallback builder runs only after the last pair has failed.
 */
#include "template_creation/compiler/compile_with_fallbacks.hpp"

#include <exception>
#include <set>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "template_creation/compiler/content_image_placeholders.hpp"
#include "template_creation/compiler/semantic_layout_compiler.hpp"

namespace qv::template_creation {

std::string plan_combination_signature(const FlexibleSlidePlan& flexible_plan,
                                       const TextCapacityPlan& text_capacity_plan) {
  // Dumped as a pair, so the two plans keep fixed places and cannot be mistaken for each other.
  Json pair = Json::array({records::dump(flexible_plan), records::dump(text_capacity_plan)});
  // A plain nlohmann::json keeps its keys sorted.
  return nlohmann::json::parse(pair.dump()).dump();
}

std::vector<PlanCombination> compile_plan_combinations(const FlexibleSlidePlan& flexible_plan,
                                                       const TextCapacityPlan& text_capacity_plan) {
  // Default-built plans stand for a dropped decision. If the given text plan already equals the
  // default, the first two candidates share a signature, as do the last two, so two attempts
  // remain instead of four.
  const FlexibleSlidePlan no_flows;
  const TextCapacityPlan no_growth;
  const PlanCombination candidates[] = {
      {flexible_plan, text_capacity_plan},
      {flexible_plan, no_growth},
      {no_flows, text_capacity_plan},
      {no_flows, no_growth},
  };
  std::vector<PlanCombination> combinations;
  std::set<std::string> tried;
  for (const auto& candidate : candidates)
    if (tried.insert(plan_combination_signature(candidate.flexible_plan, candidate.text_capacity_plan)).second)
      combinations.push_back(candidate);
  return combinations;
}

namespace {

// The log line's flags read as the template tooling's other logs write them.
const char* python_bool(bool value) { return value ? "True" : "False"; }

}  // namespace

slides::SlideLayout compile_layout_with_fallbacks(const slides::RawSlideLayout& source,
                                                  const SemanticSlideManifest& manifest,
                                                  const FlexibleSlidePlan& flexible_plan,
                                                  const TextCapacityPlan& text_capacity_plan, long long slide_index,
                                                  const FallbackLayoutBuilder& fallback_layout) {
  for (const auto& combination : compile_plan_combinations(flexible_plan, text_capacity_plan)) {
    try {
      // The image replacement is inside the try as well, so an exception from it also moves on to
      // the next pair.
      return replace_content_image_urls(
          compile_semantic_layout(source, manifest, combination.flexible_plan, combination.text_capacity_plan));
    } catch (const std::exception& e) {
      spdlog::warn(
          "[templates.v2.generate] compile certification failed; retrying with fewer optional decisions slide={} "
          "flex={} text={}: {}",
          slide_index + 1, python_bool(!combination.flexible_plan.regions.empty()),
          python_bool(!combination.text_capacity_plan.adjustments.empty()), e.what());
    }
  }
  spdlog::error(
      "[templates.v2.generate] all compile certifications failed; using fidelity-preserving fallback slide={}",
      slide_index + 1);
  // Outside any try, so an exception from the builder or the replacement ends the call.
  return replace_content_image_urls(fallback_layout());
}

}  // namespace qv::template_creation
