#pragma once
// The one HTTP client of the server (libcurl, one easy handle per call). Every outgoing call
// goes through here: http and https only, time-outs always set, proxies taken from the settings
// registry and handed to libcurl explicitly, keys in headers, bodies streamed to a callback when
// asked. A call can be pinned to an address checked beforehand (so a host name that resolves
// differently on the second lookup cannot redirect the connection).
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/hosted_api_settings.hpp"

namespace qv::core::net {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{30000};          // whole transfer
  std::chrono::milliseconds connect_timeout{10000};
  // When above zero: the transfer fails as timed out once no byte has gone either way for this
  // long (a peer that accepted the call and then went silent), however long `timeout` allows.
  // Time a paused stream spends waiting for its reader does not count.
  std::chrono::milliseconds idle_timeout{0};
  bool follow_redirects = false;
  // Connect to this IP address instead of resolving the URL's host (TLS still checks the host).
  std::optional<std::string> pinned_address;
  bool use_proxy = true;  // proxies from HTTPS_PROXY / HTTP_PROXY / NO_PROXY settings
  // Polled while the transfer runs, also while no bytes arrive (every 50 ms then); true aborts
  // it (HttpClientError "transfer aborted"). Lets a caller stop a silent stream at once.
  std::function<bool()> cancelled;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

// A transfer that did not complete (no connection, time-out, aborted, bad URL). An HTTP error
// status is not a failure here: the caller reads HttpResponse::status.
class HttpClientError : public std::runtime_error {
 public:
  HttpClientError(std::string message, int curl_code, bool timed_out)
      : std::runtime_error(std::move(message)), curl_code_(curl_code), timed_out_(timed_out) {}
  int curl_code() const noexcept { return curl_code_; }
  bool timed_out() const noexcept { return timed_out_; }

 private:
  int curl_code_;
  bool timed_out_;
};

// Blocking call; the whole body is collected.
HttpResponse http_request(const HttpRequest& request);

// Streaming call: on_headers gets the status and headers once they are in, on_data each body
// chunk; returning false from either aborts the transfer (HttpClientError with aborted text).
// The returned response has status and headers but an empty body.
HttpResponse http_stream(const HttpRequest& request,
                         const std::function<bool(const HttpResponse&)>& on_headers,
                         const std::function<bool(std::string_view)>& on_data);

// The scheme of a URL, lower-cased ("" when none); only "http" and "https" are ever fetched.
std::string url_scheme(std::string_view url);

// The base URL of a service whose host is fixed: the setting `api.name` when set, else its older
// alias (with `api.legacy_suffix` appended), else `default_base_url`.
std::string service_base_url(const HostedApiSetting& api, std::string default_base_url);

}  // namespace qv::core::net
