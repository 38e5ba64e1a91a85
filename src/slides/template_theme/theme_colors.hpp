#pragma once
// Colour arithmetic of template theme extraction: hex normalisation, RGB distance, the HLS
// model and the WCAG 2 contrast ratio.
#include <array>
#include <optional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::slides {

struct Hls {
  double h = 0, l = 0, s = 0;  // each 0..1
};

// "#RRGGBB" in upper case from "#abc", "abc", " #AABBCCDD " (alpha dropped); none otherwise.
std::optional<std::string> normalize_theme_hex(const Json& value);
std::optional<std::string> normalize_theme_hex(const std::string& value);

std::array<int, 3> hex_rgb(const std::string& hex);  // of a normalised hex
double rgb_distance(const std::string& a, const std::string& b);
Hls hex_to_hls(const std::string& hex);
// Channels clamped to 0..1, scaled to 255 and rounded half to even.
std::string hls_to_hex(const Hls& hls);

// The WCAG 2 contrast ratio of two hex colours (1 to 21).
double contrast_ratio(const std::string& a, const std::string& b);

}  // namespace qv::slides
