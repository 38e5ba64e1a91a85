#pragma once
// One outside picture fetched for drawing: through the guarded image download (public
// addresses only unless IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES, the connection pinned to the
// checked address, no key, a size cap, an image signature), a few redirects followed with
// every hop held to the same rules, and the answer decoded completely before it counts: a
// picture that would draw as garbage is refused here, not found broken in a slide. What is
// kept is the image alone, cut where it ends (image_extent.hpp), at most PICTURE_MAX_BYTES.
#include <chrono>
#include <string>

namespace qv::assets {

inline constexpr std::chrono::seconds PICTURE_FETCH_TIMEOUT{15};  // each hop at most, the whole transfer
inline constexpr int MAX_PICTURE_REDIRECTS = 3;

struct FetchedPicture {
  std::string bytes;
  std::string extension;  // "png", "jpg", ... from the decoded format
};

// Throws ImageSourceError or core::net::HttpClientError; their text says why, fit for a log.
// No hop runs past `deadline` (the time budget the pictures of one task share): one that would
// start after it is refused, one under way fails as timed out when it comes.
FetchedPicture fetch_remote_picture(const std::string& url,
                                    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace qv::assets
