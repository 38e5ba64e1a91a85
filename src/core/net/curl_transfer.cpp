#include "core/net/curl_transfer.hpp"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>

#include "core/net/proxy_settings.hpp"
#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core::net::detail {

namespace {

void curl_global_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> first_setting(std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (auto v = settings::get(n); v && !v->empty()) return v;
  return std::nullopt;
}

}  // namespace

CurlTransfer::CurlTransfer(const HttpRequest& request, const OnHeaders* on_headers, const OnData* on_data)
    : on_headers_(on_headers), on_data_(on_data) {
  curl_global_once();
  const std::string scheme = url_scheme(request.url);
  if (scheme != "http" && scheme != "https") throw HttpClientError("Only http and https URLs are supported", 0, false);

  easy_ = curl_easy_init();
  if (!easy_) throw HttpClientError("could not create an HTTP transfer", 0, false);

  curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.idle_timeout.count() > 0) {
    idle_timeout_ = request.idle_timeout;
    last_byte_ = std::chrono::steady_clock::now();
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  }
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::header_line);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::body_bytes);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

  if (request.method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  bool has_expect = false;
  for (const auto& [name, value] : request.headers) {
    headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
    if (util::utf8::ascii_lower(name) == "expect") has_expect = true;
  }
  if (!has_expect) headers_ = curl_slist_append(headers_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);

  if (request.pinned_address) {
    // Every connection of this transfer goes to the checked address, whatever host and port it
    // names (an empty host and port match all), so that no name is ever resolved again. The
    // connect-to form takes an IPv6 address in brackets; the resolve list cannot hold an IPv6
    // literal host at all.
    std::string addr = *request.pinned_address;
    if (addr.find(':') != std::string::npos && addr.front() != '[') addr = "[" + addr + "]";
    connect_to_ = curl_slist_append(connect_to_, ("::" + addr + ":").c_str());
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connect_to_);
  }

  // Proxies come from the settings registry, never from libcurl reading the process
  // environment (it ignores upper-case HTTP_PROXY by design anyway).
  if (request.use_proxy && !request.pinned_address) {
    const std::optional<std::string> proxy = configured_proxy(scheme);
    curl_easy_setopt(easy_, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    if (auto no_proxy = first_setting({"NO_PROXY", "no_proxy"})) curl_easy_setopt(easy_, CURLOPT_NOPROXY, no_proxy->c_str());
  } else {
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
  }
}

CurlTransfer::~CurlTransfer() {
  curl_slist_free_all(headers_);
  curl_slist_free_all(connect_to_);
  curl_easy_cleanup(easy_);
}

size_t CurlTransfer::header_line(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<CurlTransfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a redirect or 100-continue) starts the header list again.
    t->response_.headers.clear();
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = util::utf8::ascii_lower(line.substr(0, colon));
    std::string value = util::utf8::strip(line.substr(colon + 1));
    t->response_.headers.emplace_back(std::move(name), std::move(value));
  }
  return size * n;
}

bool CurlTransfer::deliver_headers() {
  if (headers_delivered_) return true;
  headers_delivered_ = true;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response_.status);
  if (on_headers_) {
    ++callbacks_run_;
    if (!(*on_headers_)(response_)) {
      aborted_ = true;
      return false;
    }
  }
  return true;
}

size_t CurlTransfer::body_bytes(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<CurlTransfer*>(user);
  if (!t->deliver_headers()) return 0;
  std::string_view chunk(data, size * n);
  if (t->on_data_) {
    if (t->limit_bytes_ && t->bytes_allowed_ == 0) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps a copy and delivers it at resume()
    }
    ++t->callbacks_run_;
    if (!(*t->on_data_)(chunk)) {
      t->aborted_ = true;
      return 0;
    }
    if (t->limit_bytes_) {
      t->bytes_allowed_ -= std::min(t->bytes_allowed_, chunk.size());
      // The allowance is used up: the transfer stops after this chunk, which is taken, so
      // libcurl has nothing to keep (a pause by return value would copy the next chunk).
      if (t->bytes_allowed_ == 0) {
        t->paused_ = true;
        curl_easy_pause(t->easy_, CURLPAUSE_RECV);
      }
    }
  } else {
    t->response_.body.append(chunk);
  }
  return size * n;
}

// libcurl calls this about once a second, and at every read or write.
int CurlTransfer::progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<CurlTransfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  const curl_off_t moved = dlnow + ulnow;
  if (moved != t->bytes_seen_ || t->paused_) {
    t->bytes_seen_ = moved;
    t->last_byte_ = now;
    return 0;
  }
  if (now - t->last_byte_ < t->idle_timeout_) return 0;
  t->idle_expired_ = true;
  return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

CURLcode CurlTransfer::resume() {
  paused_ = false;
  last_byte_ = std::chrono::steady_clock::now();  // the reader's time is not the peer's silence
  return curl_easy_pause(easy_, CURLPAUSE_CONT);
}

HttpResponse CurlTransfer::finish(CURLcode rc) {
  if (rc == CURLE_OK) deliver_headers();
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response_.status);
  if (rc != CURLE_OK) {
    if (idle_expired_) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(idle_timeout_).count();
      throw HttpClientError("no data received for " + std::to_string(seconds) + " s", static_cast<int>(rc), true);
    }
    if (aborted_) throw HttpClientError("transfer aborted", static_cast<int>(rc), false);
    throw HttpClientError(curl_easy_strerror(rc), static_cast<int>(rc), rc == CURLE_OPERATION_TIMEDOUT);
  }
  return std::move(response_);
}

}  // namespace qv::core::net::detail
