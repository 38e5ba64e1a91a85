/*
 * Downloads a picture by following redirects itself, one request per loop turn, until a 200 answer
 * passes the format, decode and size checks. Every hop draws on the same deadline, and each
 * failure detected here leaves as an ImageSourceError whose text gives the reason.
 */
#include "assets/export/remote_picture_fetch.hpp"

#include <algorithm>

#include <boost/url.hpp>

#include "assets/images/image_download.hpp"
#include "assets/images/image_extent.hpp"
#include "assets/images/image_source_http.hpp"
#include "assets/images/image_upload_check.hpp"
#include "assets/images/picture_limits.hpp"
#include "util/utf8.hpp"

namespace qv::assets {

namespace {

// The Location of a redirect made absolute against the URL that answered it.
std::string redirect_target(const std::string& from, const std::string& location) {
  // The base must be absolute, while the Location may be relative: c.png answered from /a/b.png
  // leads to /a/c.png on the same host.
  const auto base = boost::urls::parse_uri(from);
  const auto ref = boost::urls::parse_uri_reference(location);
  if (!base || !ref) throw ImageSourceError("The picture redirects to an unreadable address: " + location);
  boost::urls::url target;
  if (!boost::urls::resolve(*base, *ref, target)) throw ImageSourceError("The picture redirects to an unreadable address: " + location);
  return std::string(target.buffer());
}

// Lower-cases the format name, so "PNG" gives "png"; JPEG alone gets a different, shorter
// extension.
std::string extension_of_format(std::string_view format) {
  if (format == "JPEG") return "jpg";
  return util::utf8::ascii_lower(std::string(format));
}

}  // namespace

FetchedPicture fetch_remote_picture(const std::string& url, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  std::string current = url;
  for (int hop = 0;; ++hop) {
    const auto now = steady_clock::now();
    if (now >= deadline) throw ImageSourceError("The pictures' time budget was used up before this one was fetched");
    const auto left = duration_cast<milliseconds>(deadline - now);
    // A hop gets the smaller of its own timeout and the time left, so a chain of slow redirects
    // cannot outlast the deadline by a full timeout for each hop. The cast to milliseconds
    // truncates, so 0.4 ms left would become 0; the minimum of 1 ms keeps the timeout positive.
    const milliseconds hop_time = std::min<milliseconds>(PICTURE_FETCH_TIMEOUT, std::max(left, milliseconds(1)));
    // No base URL: every address, the first and each redirect's, goes through the outgoing
    // address rules, and no key is ever sent.
    ImageDownload got = download_image(ImageDownloadRequest{current, "", std::nullopt, hop_time});
    if (got.status == 200) {
      const std::string_view format = accepted_image_format(got.bytes);
      if (format.empty()) throw ImageSourceError("The picture is not in a supported image format");
      std::string picture = picture_bytes_only(format, got.bytes);
      if (picture.empty() || !image_decodes_completely(picture)) throw ImageSourceError("The picture does not decode as an image");
      // Measures what picture_bytes_only returned, which is also what the caller receives, rather
      // than the raw download.
      if (picture.size() > picture_max_bytes())
        throw ImageSourceError("The picture is larger than " + std::to_string(picture_max_bytes()) + " bytes (PICTURE_MAX_BYTES)");
      return {std::move(picture), extension_of_format(format)};
    }
    const bool redirect = got.status == 301 || got.status == 302 || got.status == 303 || got.status == 307 || got.status == 308;
    if (!redirect) throw ImageSourceError("The picture's server answered HTTP " + std::to_string(got.status));
    if (!got.location || got.location->empty()) throw ImageSourceError("The picture redirects without a Location");
    // `hop` equals the redirects already followed. With a limit of 3, the answers at hops 0 to 2
    // may redirect onward and a redirect at hop 3 throws, so at most four requests are made.
    if (hop >= MAX_PICTURE_REDIRECTS) throw ImageSourceError("The picture redirects more than " + std::to_string(MAX_PICTURE_REDIRECTS) + " times");
    current = redirect_target(current, *got.location);
  }
}

}  // namespace qv::assets
