#pragma once
// The decoded size of the pictures one export draws. The browser holds every picture of a deck
// decoded, four bytes a pixel, whatever its file's size: eight pictures of 7700 x 7700 are 1.8
// GiB. So a picture the server keeps for drawing is scaled down to MAX_KEPT_PICTURE_PIXELS when
// it is kept. The pictures of one export together get at most EXPORT_MAX_PICTURE_PIXELS
// (picture_limits.hpp), which the export runner takes over every picture it draws, whatever
// road it came by (runners/export/src/render/picture_budget.js).
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::assets {

// Twice a slide's 1280 x 720 in each direction, with room: more than any slide draws.
inline constexpr std::uint64_t MAX_KEPT_PICTURE_PIXELS = 3840ull * 2160;

// The picture scaled down to at most max_pixels and written again in its format, or the bytes as
// they are when within it (or when the picture cannot be scaled: the caller's decode check
// decides about it then).
std::string picture_within_pixels(std::string bytes, std::string_view format, std::uint64_t max_pixels);

}  // namespace qv::assets
