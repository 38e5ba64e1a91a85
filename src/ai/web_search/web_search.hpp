#pragma once
// Web research through an outside search service, and the prompt block made of its results.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/web_search/web_search_text.hpp"

namespace qv::ai {

// The selected outside service's hits, in its order (at most 10). HTTP 400 when no outside
// service is selected or it lacks its key or address; the service's status when it refuses.
std::vector<WebSearchResult> search_web(std::string_view query, std::optional<int> max_results = std::nullopt);
// The prompt block for the query, "" when the search fails or finds nothing; never throws.
std::string get_web_search_context(std::string_view query);

// The SearXNG search URL for a base URL: path ending in "/search", no query or fragment.
std::string searxng_search_url(std::string_view base_url);
// The URL with "***:***@" in place of any user name and password.
std::string redact_url_credentials(std::string_view url);

}  // namespace qv::ai
