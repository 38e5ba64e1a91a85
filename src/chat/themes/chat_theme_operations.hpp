#pragma once
// The two deck store operations behind the chat's theme tools: the theme catalogue of a deck
// (getPresentationTheme, getTemplateSummary) and the change of its theme (setPresentationTheme).
// Results are plain JSON for the model; refusals come back as {"applied": false, "message"} and
// change nothing.
#include <optional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::chat {

class PresentationChatMemoryLayer;

inline constexpr std::string_view THEME_CATALOG_FETCHED_MESSAGE = "Theme catalog fetched successfully.";
inline constexpr std::string_view THEME_PRESENTATION_NOT_FOUND_MESSAGE = "Presentation not found.";
inline constexpr std::string_view THEME_QUERY_REQUIRED_MESSAGE = "Theme query or custom theme payload is required.";
inline constexpr std::string_view INVALID_CUSTOM_THEME_MESSAGE =
    "Invalid custom theme payload. Include colors and optional font details (name/url), or use a theme name/id "
    "query.";
inline constexpr std::string_view NO_MATCHING_THEME_MESSAGE =
    "No matching theme found. Try a specific theme name/id, use 'dark'/'light'/'another', or provide customTheme.";

// {found, count, current_theme, available_themes, available_theme_ids, message}: every theme the
// chat offers (id, name, description, source "built_in" or "custom", is_current) and the deck's
// current theme with its colours and chart palette.
Json get_presentation_theme_catalog(const PresentationChatMemoryLayer& store);

// Applies a custom payload (an object; saved to the owner's custom themes when asked), else the
// theme the query picks, as the deck's theme.
Json set_presentation_theme(const PresentationChatMemoryLayer& store, const std::optional<std::string>& theme_query,
                            const Json& custom_theme, bool save_custom_theme = true);

}  // namespace qv::chat
