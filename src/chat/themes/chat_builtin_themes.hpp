#pragma once
// The chat's built-in themes, the colour keys every theme carries and the default text font.
// These tables are what the chat offers before any custom theme, so they are data, not logic.
#include <array>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

// The sixteen colour keys of a theme's `data.colors`, in their order.
inline constexpr std::array<std::string_view, 16> THEME_COLOR_KEYS = {
    "primary", "background", "card",    "stroke",  "primary_text", "background_text", "graph_0", "graph_1",
    "graph_2", "graph_3",    "graph_4", "graph_5", "graph_6",      "graph_7",         "graph_8", "graph_9"};

inline constexpr std::string_view DEFAULT_THEME_FONT_NAME = "Inter";
inline constexpr std::string_view DEFAULT_THEME_FONT_URL = "/vendor/fonts/inter/inter-latin-400-normal.woff2";

// {"name": "Inter", "url": ...}
Json DEFAULT_THEME_FONT();

// The five built-in theme records, in order: edge-yellow, light-rose, mint-blue,
// professional-blue, professional-dark. Each call gives fresh copies.
Json CHAT_BUILTIN_THEMES();

// True when the id (trimmed, lower-cased) is one of the built-in ids.
bool is_builtin_chat_theme_id(std::string_view id);

// The theme used only when no theme at all is available: Professional Blue's colours, the default
// font, described as "Fallback base theme.".
Json fallback_base_theme();

}  // namespace qv::chat
