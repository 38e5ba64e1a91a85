/*
 * Runs component clustering and theme generation on two threads at once and waits for both before
 * deciding the outcome. The two failures weigh differently: a failed theme just leaves the theme
 * empty, while a failed merge is kept aside until the theme has ended and is then either raised or
 * turned into an empty result.
 */
#include "template_creation/creation/merge_and_theme.hpp"

#include <spdlog/spdlog.h>

#include <future>

#include <nlohmann/json.hpp>

#include "ai/template_theme/template_theme_generation.hpp"
#include "template_creation/clustering/component_clustering.hpp"
#include "template_creation/creation/generation_threads.hpp"

namespace qv::template_creation {

MergedComponentsAndTheme merge_components_and_theme(const slides::SlideLayouts& layouts, const slides::TemplateFontMap& fonts,
                                                    std::string_view log_area) {
  const std::string area(log_area);
  // Both lambdas hold the caller's arguments by reference, so neither thread may outlive this
  // call.
  auto merge = start_template_generation_thread([&] { return merge_similar_components(layouts); });
  auto theme = start_template_generation_thread(
      [&] { return ai::template_theme::generate_template_theme(records::dump(layouts), fonts); });

  MergedComponentsAndTheme out;
  std::exception_ptr merge_failure;
  try {
    out.merged = merge.get();
  } catch (...) {
    merge_failure = std::current_exception();
  }
  try {
    out.theme = theme.get();
  } catch (const std::exception& e) {
    spdlog::error("{} semantic theme generation failed: {}", area, e.what());
  }
  if (merge_failure) {
    if (!is_invalid_output_error(merge_failure)) std::rethrow_exception(merge_failure);
    try {
      // Thrown again only to reach its what() text for the log.
      std::rethrow_exception(merge_failure);
    } catch (const std::exception& e) {
      spdlog::error("{} component merge produced invalid output: {}", area, e.what());
    }
    out.merged = slides::MergedComponents{};
  }
  return out;
}

}  // namespace qv::template_creation
