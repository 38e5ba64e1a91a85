#pragma once
// Which road web research takes: the model's own search tool, an outside search service, or none.
#include <optional>
#include <string>
#include <utility>

#include "core/settings/settings_registry.hpp"

namespace qv::ai {

using core::settings::WebSearchProvider;

// WEB_SEARCH_PROVIDER trimmed and lower-cased ("auto" when unset); 400 for an unknown value.
WebSearchProvider get_selected_web_search_provider();
// WEB_SEARCH_MAX_RESULTS clamped to 1..10; 5 when empty or unreadable.
int get_web_search_max_results();
int clamp_web_search_results(long long n);

bool supports_native_web_search(std::optional<core::settings::LLMProvider> provider = std::nullopt);
bool should_use_native_web_search();
bool should_expose_external_web_search_tool(bool native_search_available = true);
// ("native" | "unavailable" | "external", the outside provider for "external").
std::pair<std::string, std::optional<WebSearchProvider>> get_web_search_route(
    std::optional<core::settings::LLMProvider> provider = std::nullopt);
std::optional<WebSearchProvider> resolve_external_web_search_provider();

}  // namespace qv::ai
