#include "core/net/http_client.hpp"

#include <curl/curl.h>

#include <mutex>

#include "core/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core::net {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  HttpResponse response;
  const std::function<bool(const HttpResponse&)>* on_headers = nullptr;
  const std::function<bool(std::string_view)>* on_data = nullptr;
  const std::function<bool()>* cancelled = nullptr;
  bool headers_delivered = false;
  bool aborted = false;
  CURL* easy = nullptr;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a redirect or 100-continue) starts the header list again.
    t->response.headers.clear();
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = util::utf8::ascii_lower(line.substr(0, colon));
    std::string value = util::utf8::strip(line.substr(colon + 1));
    t->response.headers.emplace_back(std::move(name), std::move(value));
  }
  return size * n;
}

bool deliver_headers(Transfer* t) {
  if (t->headers_delivered) return true;
  t->headers_delivered = true;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->response.status);
  if (t->on_headers && !(*t->on_headers)(t->response)) {
    t->aborted = true;
    return false;
  }
  return true;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!deliver_headers(t)) return 0;
  std::string_view chunk(data, size * n);
  if (t->on_data) {
    if (!(*t->on_data)(chunk)) {
      t->aborted = true;
      return 0;
    }
  } else {
    t->response.body.append(chunk);
  }
  return size * n;
}

std::optional<std::string> setting_any(std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (auto v = settings::get(n); v && !v->empty()) return v;
  return std::nullopt;
}

std::string host_and_port(std::string_view url, std::string_view scheme) {
  auto rest = url.substr(scheme.size() + 3);
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string host(authority);
  std::string port = scheme == "https" ? "443" : "80";
  if (!host.empty() && host[0] == '[') {
    auto close = host.find(']');
    if (close != std::string::npos && close + 1 < host.size() && host[close + 1] == ':') {
      port = host.substr(close + 2);
      host = host.substr(0, close + 1);
    }
  } else if (auto colon = host.rfind(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  return host + ":" + port;
}

// How often a cancellable transfer looks at its cancel predicate while no bytes arrive.
constexpr int CANCEL_POLL_MS = 50;

// Runs a transfer whose caller may cancel it from another thread. libcurl's own progress
// callback runs only about once a second on a quiet connection, so the transfer is driven
// through a multi handle that wakes every CANCEL_POLL_MS to ask the predicate.
CURLcode perform_cancellable(CURL* easy, Transfer& t) {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  for (int running = 1;;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (!running) {
      int left = 0;
      result = CURLE_GOT_NOTHING;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      break;
    }
    if ((*t.cancelled)()) {
      t.aborted = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, CANCEL_POLL_MS, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return result;
}

HttpResponse perform(const HttpRequest& request, const std::function<bool(const HttpResponse&)>* on_headers,
                     const std::function<bool(std::string_view)>* on_data) {
  global_init();
  const std::string scheme = url_scheme(request.url);
  if (scheme != "http" && scheme != "https") throw HttpClientError("Only http and https URLs are supported", 0, false);

  CURL* easy = curl_easy_init();
  if (!easy) throw HttpClientError("could not create an HTTP transfer", 0, false);
  Transfer t;
  t.easy = easy;
  t.on_headers = on_headers;
  t.on_data = on_data;
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (request.cancelled) t.cancelled = &request.cancelled;

  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  bool has_expect = false;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
    if (util::utf8::ascii_lower(name) == "expect") has_expect = true;
  }
  if (!has_expect) headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  if (request.pinned_address) {
    std::string addr = *request.pinned_address;
    if (addr.find(':') != std::string::npos && addr.front() != '[') addr = "[" + addr + "]";
    resolve = curl_slist_append(resolve, (host_and_port(request.url, scheme) + ":" + addr).c_str());
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
  }

  // Proxies come from the settings registry, never from libcurl reading the process
  // environment (it ignores upper-case HTTP_PROXY by design anyway).
  if (request.use_proxy && !request.pinned_address) {
    std::optional<std::string> proxy = scheme == "https" ? setting_any({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
                                                         : setting_any({"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"});
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    if (auto no_proxy = setting_any({"NO_PROXY", "no_proxy"})) curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy->c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  }

  CURLcode rc = t.cancelled ? perform_cancellable(easy, t) : curl_easy_perform(easy);
  if (rc == CURLE_OK) deliver_headers(&t);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.response.status);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  curl_easy_cleanup(easy);
  if (rc != CURLE_OK) {
    if (t.aborted) throw HttpClientError("transfer aborted", static_cast<int>(rc), false);
    throw HttpClientError(curl_easy_strerror(rc), static_cast<int>(rc), rc == CURLE_OPERATION_TIMEDOUT);
  }
  return std::move(t.response);
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string lower = util::utf8::ascii_lower(name);
  for (const auto& [k, v] : headers)
    if (k == lower) return v;
  return std::nullopt;
}

HttpResponse http_request(const HttpRequest& request) { return perform(request, nullptr, nullptr); }

HttpResponse http_stream(const HttpRequest& request, const std::function<bool(const HttpResponse&)>& on_headers,
                         const std::function<bool(std::string_view)>& on_data) {
  return perform(request, &on_headers, &on_data);
}

std::string url_scheme(std::string_view url) {
  auto pos = url.find("://");
  if (pos == std::string_view::npos) return {};
  return util::utf8::ascii_lower(url.substr(0, pos));
}

std::string service_base_url(std::string_view service, std::string default_base_url) {
  std::string name = "QUORVALEN_TEST_" + util::utf8::ascii_upper(service) + "_BASE_URL";
  if (auto v = settings::get(name); v && !v->empty()) return *v;
  return default_base_url;
}

}  // namespace qv::core::net
