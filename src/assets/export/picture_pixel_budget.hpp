#pragma once
// The decoded size of the pictures one export draws. The browser holds every picture of a deck
// decoded, four bytes a pixel, whatever its file's size: eight pictures of 7700 x 7700 are 1.8
// GiB. So a picture the server keeps for drawing is scaled down to MAX_KEPT_PICTURE_PIXELS when
// it is kept, and the pictures of one export together get at most EXPORT_MAX_PICTURE_PIXELS
// (picture_limits.hpp); those past it draw as the placeholder, with a log line.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::assets {

// Twice a slide's 1280 x 720 in each direction, with room: more than any slide draws.
inline constexpr std::uint64_t MAX_KEPT_PICTURE_PIXELS = 3840ull * 2160;

// The picture scaled down to at most max_pixels and written again in its format, or the bytes as
// they are when within it (or when the picture cannot be scaled: the caller's decode check
// decides about it then).
std::string picture_within_pixels(std::string bytes, std::string_view format, std::uint64_t max_pixels);

// Width times height of a picture file from its header; 0 when it is no readable picture.
std::uint64_t picture_file_pixels(const std::string& path);

// Leaves out of `sources` (url -> served path) the pictures, taken in the order of `urls`, past
// the budget; `pixels_of` gives each served path's decoded pixels.
// A path counts once however many URLs stand for it.
void keep_within_pixel_budget(const std::vector<std::string>& urls, std::map<std::string, std::string>& sources,
                              std::uint64_t budget, const std::function<std::uint64_t(const std::string&)>& pixels_of);

}  // namespace qv::assets
