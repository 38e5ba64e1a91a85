#pragma once
// How much of a picture is kept, from the settings at each call:
//   PICTURE_MAX_BYTES          largest picture kept, uploaded or fetched for an export, after
//                              what follows its image is cut off (default 20971520, 20 MiB)
//   EXPORT_MAX_PICTURE_PIXELS  decoded pixels all the pictures of one export may have together
//                              (default 67108864, 64 Mpx: 256 MiB as the browser holds them)
// A value that is not a whole decimal number greater than zero gives the default.
#include <cstdint>

namespace qv::assets {

inline constexpr std::uint64_t DEFAULT_PICTURE_MAX_BYTES = 20ull * 1024 * 1024;
inline constexpr std::uint64_t DEFAULT_EXPORT_MAX_PICTURE_PIXELS = 64ull * 1024 * 1024;

std::uint64_t picture_max_bytes();
std::uint64_t export_max_picture_pixels();

}  // namespace qv::assets
