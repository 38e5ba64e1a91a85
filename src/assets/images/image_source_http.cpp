/*
 * Runs HTTP calls with a cap on the answer's size and does the small URL and text work the image
 * sources share. The body is gathered chunk by chunk, so an oversized answer is dropped on the way
 * and not after it has been held whole.
 */
#include "assets/images/image_source_http.hpp"

#include <boost/url/parse.hpp>

#include "util/utf8.hpp"

namespace qv::assets {

namespace net = core::net;

net::HttpResponse fetch_capped(const net::HttpRequest& request, std::size_t max_bytes) {
  std::string body;
  bool too_large = false;
  net::HttpResponse response;
  try {
    response = net::http_stream(
        request, [](const net::HttpResponse&) { return true; },
        [&](std::string_view chunk) {
          // Tested before appending, so the body never grows past the limit; one of exactly
          // max_bytes still passes.
          if (body.size() + chunk.size() > max_bytes) {
            too_large = true;
            return false;
          }
          body.append(chunk);
          return true;
        });
  } catch (const net::HttpClientError&) {
    // Stopping from the callback is expected to end in the same exception as a broken transfer;
    // the flag tells the two apart.
    if (too_large) throw ImageSourceError("The image source answered more than " + std::to_string(max_bytes) + " bytes");
    throw;
  }
  response.body = std::move(body);
  return response;
}

// Scheme HTTPS with host Img and no port gives https, img and 443, so differently written forms of
// one origin compare equal.
std::optional<std::string> url_origin(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(boost::core::string_view(url.data(), url.size()));
  if (!parsed) return std::nullopt;
  const std::string scheme = util::utf8::ascii_lower(std::string(parsed->scheme()));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string host = util::utf8::ascii_lower(std::string(parsed->encoded_host()));
  if (host.empty()) return std::nullopt;
  std::string port(parsed->port());
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  return scheme + "://" + host + ":" + port;
}

std::string join_to_origin(std::string_view url, std::string_view base_url) {
  if (!url.starts_with("/")) return std::string(url);
  auto parsed = boost::urls::parse_absolute_uri(boost::core::string_view(base_url.data(), base_url.size()));
  if (!parsed) return std::string(url);
  // The authority is kept as written, with its port; the path of the base is dropped.
  std::string origin = std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_authority());
  return origin + std::string(url);
}

std::string answer_text(const net::HttpResponse& response) {
  // Error details carry the text; a source that answers megabytes of it is cut.
  constexpr std::size_t kShown = 2000;
  if (response.body.size() <= kShown) return response.body;
  return util::utf8::prefix(response.body, kShown) + "...";
}

}  // namespace qv::assets
