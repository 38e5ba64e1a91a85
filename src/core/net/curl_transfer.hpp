#pragma once
// Inside the HTTP client only: one libcurl easy handle set up from an HttpRequest (schemes,
// time-outs, proxies, pinned address, headers, body) with the callbacks that collect the answer
// or hand it to the caller. Whether it runs blocking or is driven step by step is up to the user.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/net/http_client.hpp"

namespace qv::core::net::detail {

class CurlTransfer {
 public:
  using OnHeaders = std::function<bool(const HttpResponse&)>;
  using OnData = std::function<bool(std::string_view)>;

  // `request` and the callbacks must outlive the transfer (libcurl reads the body in place).
  // Without `on_data` the body is collected into the response. Throws HttpClientError for a
  // URL that is not http or https.
  CurlTransfer(const HttpRequest& request, const OnHeaders* on_headers, const OnData* on_data);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  CURL* easy() const { return easy_; }
  // How many times the caller's callbacks have run so far.
  std::uint64_t callbacks_run() const { return callbacks_run_; }
  // The caller stopped the transfer from outside (its cancel predicate said so).
  void mark_aborted() { aborted_ = true; }

  // When `limit` is set, body chunks reach on_data until together they reach `bytes` (the last
  // one may go past it); then the transfer pauses and reads the socket no further until
  // resume(). With no bytes allowed at all, libcurl keeps the chunk it has read and delivers it
  // at resume().
  void allow_bytes(bool limit, size_t bytes) {
    limit_bytes_ = limit;
    bytes_allowed_ = bytes;
  }
  bool paused() const { return paused_; }
  // Takes the transfer out of its pause: a kept chunk is delivered before this returns.
  CURLcode resume();

  // The outcome once libcurl finished with `rc`: the response (status, headers, and the body
  // when collected), or HttpClientError ("transfer aborted" when a callback or the caller
  // stopped it).
  HttpResponse finish(CURLcode rc);

 private:
  static size_t header_line(char* data, size_t size, size_t n, void* user);
  static size_t body_bytes(char* data, size_t size, size_t n, void* user);
  static int progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  bool deliver_headers();

  HttpResponse response_;
  const OnHeaders* on_headers_;
  const OnData* on_data_;
  bool headers_delivered_ = false;
  bool aborted_ = false;
  bool limit_bytes_ = false;
  size_t bytes_allowed_ = 0;
  bool paused_ = false;
  std::uint64_t callbacks_run_ = 0;
  std::chrono::milliseconds idle_timeout_{0};
  std::chrono::steady_clock::time_point last_byte_{};
  curl_off_t bytes_seen_ = -1;
  bool idle_expired_ = false;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* connect_to_ = nullptr;
};

}  // namespace qv::core::net::detail
