/*
 * Looks up the selected web search provider and the route, then logs both on one info line; a
 * std::exception from either lookup becomes a warning line instead of reaching the caller.
 */
#include "generation/interactive/web_search_routing_log.hpp"

#include <spdlog/spdlog.h>

#include <exception>
#include <string>

#include "ai/web_search/web_search_route.hpp"

namespace qv::generation {

void log_web_search_routing(std::string_view step, std::string_view presentation_id, bool web_search) {
  try {
    const auto selected = ai::get_selected_web_search_provider();
    const auto [route, external] = ai::get_web_search_route();
    // A native route wins even when an external provider is present; "none" stays only when the
    // route is not native and no external provider came back.
    std::string used = "none";
    if (route == "native") used = "model-native";
    else if (external) used = std::string(core::settings::value(*external));
    spdlog::info("[{}] web search routing presentation_id={} enabled={} selected={} route={} provider_used={}", step,
                 presentation_id, web_search, core::settings::value(selected), route, used);
  } catch (const std::exception& e) {
    spdlog::warn("[{}] web search routing presentation_id={} enabled={} unavailable: {}", step, presentation_id,
                 web_search, e.what());
  }
}

}  // namespace qv::generation
