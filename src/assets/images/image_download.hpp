#pragma once
// Downloads of images that a source answered by URL. The URL comes from outside, so:
//  - a URL on the configured source's own origin (or a relative one, joined to it) is the
//    source itself, which the deployment chose and may run locally: it is fetched as given,
//    with the source's key;
//  - any other URL carries no key and must resolve only to public addresses (the same check as
//    webhook targets), and the connection goes to the address that was checked; the setting
//    IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES "true" lifts the address rule (tests, closed
//    networks).
// No redirects are followed; the body is capped at MAX_DOWNLOADED_IMAGE_BYTES and must be
// declared as an image (or untyped) and begin like one.
#include <chrono>
#include <optional>
#include <string>

namespace qv::assets {

struct ImageDownloadRequest {
  std::string url;       // absolute, or beginning with "/" (joined to base_url's origin)
  std::string base_url;  // the source's configured address
  std::optional<std::string> api_key;  // sent as "Authorization: Bearer <key>" to the source only
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
};

struct ImageDownload {
  long status = 0;
  std::string bytes;                     // only for status 200
  std::optional<std::string> location;  // the Location header of any other answer, as sent
};

// Throws ImageSourceError for a refused URL, an oversize or non-image answer, and
// core::net::HttpClientError for a failed transfer. A status other than 200 is returned for
// the caller's own message.
ImageDownload download_image(const ImageDownloadRequest& request);

// Whether the key may go with a download of `url` for a source configured at `base_url`:
// relative URLs, and URLs with the same scheme, host and port.
bool is_same_source(const std::string& url, const std::string& base_url);

}  // namespace qv::assets
