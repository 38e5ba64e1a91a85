#pragma once
// The colour palette generator: completes a theme around the colours the user fixed, choosing
// the missing ones at random in OKLCH under contrast rules, and derives the lightness steps.
#include <optional>
#include <string>

#include "slides/oklch_color.hpp"
#include "slides/palette_random.hpp"
#include "slides/theme_records.hpp"

namespace qv::slides {

inline constexpr double IS_DARK_BELOW = 0.65;   // OKLCH lightness below which a colour is dark
inline constexpr int BACKGROUND_RETRIES = 200;  // random tries for a background
inline constexpr int TEXT_RETRIES = 200;        // random tries for each text colour
// The contrast every generated background and text colour keeps against its surface.
inline constexpr double MIN_GENERATED_CONTRAST = 6.0;

inline bool is_dark(const Oklch& colour) { return colour.l < IS_DARK_BELOW; }

// The colours a caller fixes; missing or empty ones are generated.
struct PaletteInput {
  std::optional<std::string> primary = std::nullopt;
  std::optional<std::string> background = std::nullopt;
  std::optional<std::string> accent_1 = std::nullopt;
  std::optional<std::string> accent_2 = std::nullopt;
  std::optional<std::string> text_1 = std::nullopt;
  std::optional<std::string> text_2 = std::nullopt;
};

// The six colours before they are written as hex.
struct PaletteColours {
  Oklch primary, background, accent_1, accent_2, text_1, text_2;
};

// Given colours are used unchanged (no contrast check); the others are drawn in the order
// primary, background, accents, texts, each against the colours before it. Throws
// InvalidHexColor for a given colour that is not six hex digits.
PaletteColours choose_palette_colours(const PaletteInput& input, PaletteRandomEngine& rng = palette_random_engine());

GeneratedColorPalette generate_color_palette(const PaletteInput& input,
                                             PaletteRandomEngine& rng = palette_random_engine());

}  // namespace qv::slides
