#pragma once
// Colour rules of chat themes: hex normalisation, darkness, and the chart palette.
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

// Trimmed and lower-cased, one leading "#" dropped; three hex digits are doubled ("#abc" gives
// "#aabbcc"), six are kept; "#" followed by the six digits, or none for anything else.
std::optional<std::string> normalize_hex_color(std::string_view value);

// A theme is dark when its data.colors.background is six hex digits (trimmed, leading "#"
// dropped) with a luma (0.299 R + 0.587 G + 0.114 B) / 255 below 0.5.
bool is_dark_theme(const Json& theme);

// graph_0 to graph_9 normalised, invalid ones skipped; when none is valid, primary, card, stroke,
// background_text and primary_text normalised (invalid ones skipped).
Json chart_palette_from_theme_colors(const Json& colors);

}  // namespace qv::chat
