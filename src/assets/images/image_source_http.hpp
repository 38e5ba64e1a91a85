#pragma once
// The HTTP side shared by the image sources: calls whose answers are held to a size limit (an
// image source that answers without end cannot exhaust memory), origins of the configured
// source addresses, and the failure type of a source.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/net/http_client.hpp"

namespace qv::assets {

// A source failed (bad answer, missing setting, unreachable). Its text is printed in the log
// line; clients see the generic image failure.
class ImageSourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// JSON answers that carry Base64 images (several MB each) fit easily.
inline constexpr std::size_t MAX_IMAGE_SOURCE_ANSWER_BYTES = 128u * 1024 * 1024;
// One downloaded image file.
inline constexpr std::size_t MAX_DOWNLOADED_IMAGE_BYTES = 50u * 1024 * 1024;

// The call with its whole body. Throws ImageSourceError when the body passes `max_bytes`, and
// core::net::HttpClientError when the transfer fails (no connection, time-out).
core::net::HttpResponse fetch_capped(const core::net::HttpRequest& request, std::size_t max_bytes);

// "scheme://host:port" with the scheme and host lower-cased and the default port written out;
// none when the text is not an absolute http(s) URL with a host.
std::optional<std::string> url_origin(std::string_view url);

// A URL that begins with "/" joined to the origin of `base_url`; any other URL unchanged.
std::string join_to_origin(std::string_view url, std::string_view base_url);

// The body text shown in error messages: the answer's text as it came, cut to a sane length.
std::string answer_text(const core::net::HttpResponse& response);

}  // namespace qv::assets
