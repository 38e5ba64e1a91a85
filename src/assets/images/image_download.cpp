/*
 * Fetches one image over HTTP and hands back either its bytes or the status and Location of an
 * answer other than 200. The URL is first made absolute, then judged as the source's own or
 * foreign, which decides between sending the key and checking the address. The transfer's
 * callbacks can stop it early and leave flags behind, and these are read afterwards to tell a
 * deliberate stop from a failed transfer.
 */
#include "assets/images/image_download.hpp"

#include "assets/images/image_files.hpp"
#include "assets/images/image_source_http.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "core/webhooks/webhook_target_check.hpp"
#include "util/utf8.hpp"

namespace qv::assets {

namespace net = core::net;

namespace {

bool private_downloads_allowed() {
  return util::utf8::ascii_lower(core::settings::get("IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES").value_or("")) == "true";
}

// An answer declared as something else (an HTML error page, JSON) is not an image; a missing
// or generic type is judged by the bytes alone.
bool acceptable_content_type(const net::HttpResponse& response) {
  const auto type = response.header("content-type");
  if (!type) return true;
  const std::string lower = util::utf8::ascii_lower(util::utf8::strip(*type));
  return lower.empty() || lower.starts_with("image/") || lower.starts_with("application/octet-stream") ||
         lower.starts_with("binary/octet-stream");
}

}  // namespace

bool is_same_source(const std::string& url, const std::string& base_url) {
  if (url.starts_with("/")) return true;
  const auto a = url_origin(url);
  // A URL without an origin never counts as the source; without the first test, two such URLs
  // would compare equal and the key would be sent.
  return a && a == url_origin(base_url);
}

ImageDownload download_image(const ImageDownloadRequest& request) {
  const std::string url = join_to_origin(request.url, request.base_url);
  net::HttpRequest http;
  http.method = "GET";
  http.url = url;
  http.timeout = request.timeout;
  if (is_same_source(request.url, request.base_url)) {
    if (request.api_key) http.headers.emplace_back("Authorization", "Bearer " + *request.api_key);
  } else {
    try {
      http.pinned_address = core::check_outgoing_target(url, "Image URL", private_downloads_allowed()).address;
    } catch (const core::WebhookTargetRefused& e) {
      throw ImageSourceError(std::string("Refused to download the image: ") + e.what());
    }
  }

  std::string body;
  bool too_large = false, wrong_type = false, stopped_at_status = false;
  long status = 0;
  std::optional<std::string> location;
  try {
    net::http_stream(
        http,
        [&](const net::HttpResponse& head) {
          status = head.status;
          if (status != 200) {
            location = head.header("location");
            stopped_at_status = true;  // the status is all the caller needs
            return false;
          }
          wrong_type = !acceptable_content_type(head);
          return !wrong_type;
        },
        [&](std::string_view chunk) {
          // Tested before appending, so the body never grows past the limit; a body of exactly the
          // limit is kept.
          if (body.size() + chunk.size() > MAX_DOWNLOADED_IMAGE_BYTES) {
            too_large = true;
            return false;
          }
          body.append(chunk);
          return true;
        });
  } catch (const net::HttpClientError&) {
    // The flags are asked before rethrowing, because a stop made by a callback can arrive here as
    // the same exception as a network failure.
    if (too_large) throw ImageSourceError("The image download is larger than " + std::to_string(MAX_DOWNLOADED_IMAGE_BYTES) + " bytes");
    if (wrong_type) throw ImageSourceError("The image download is not an image");
    // A stop at the status is no error: control goes on to the return below.
    if (!stopped_at_status) throw;
  }
  if (status != 200) return {status, {}, std::move(location)};
  // The declared type may be missing or untrue, so the bytes decide; an empty body is refused here
  // too.
  if (!looks_like_image(body)) throw ImageSourceError("The image download is not an image");
  return {status, std::move(body), std::nullopt};
}

}  // namespace qv::assets
