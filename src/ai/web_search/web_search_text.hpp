#pragma once
// Cleaning of queries and search results, and the prompt block that carries results to a model
// as untrusted reference text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::ai {

struct WebSearchResult {
  std::string title;
  std::string url;
  std::string snippet;
};

// Character references decoded, white space collapsed to single blanks, trimmed. Non-text JSON
// values are written as JSON first; null gives "".
std::string clean_search_text(std::string_view text);
std::string clean_search_value(const Json& value);
// The text rule, then links reduced to their labels, bare URLs and "[3]"-style citations removed.
std::string clean_prompt_text(std::string_view text);

std::string format_web_search_context(const std::vector<WebSearchResult>& results);
// The content and instructions, cleaned, cut to 500 characters.
std::string build_web_search_query(std::string_view content, const std::optional<std::string>& instructions = std::nullopt);

}  // namespace qv::ai
