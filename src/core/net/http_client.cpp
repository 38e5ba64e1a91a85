/*
 * Runs outgoing HTTP calls through libcurl, blocking the calling thread until the transfer ends,
 * and resolves the settings that steer them. Plain and streamed calls meet in perform, which picks
 * one of two drivers depending on whether the request carries a cancel predicate. The settings
 * lookups share one pattern: the first non-empty value in a fixed order of names wins, so an empty
 * setting counts as unset.
 */
#include "core/net/http_client.hpp"

#include "core/net/curl_transfer.hpp"
#include "core/net/proxy_settings.hpp"
#include "core/net/http_pumped_transfer.hpp"
#include "core/settings/settings.hpp"
#include "util/blocking_section.hpp"
#include "util/utf8.hpp"

namespace qv::core::net {

namespace {

HttpResponse perform(const HttpRequest& request, const detail::CurlTransfer::OnHeaders* on_headers,
                     const detail::CurlTransfer::OnData* on_data) {
  const util::BlockingSection waits_on_the_network;
  if (request.cancelled) {
    // A caller may cancel it from another thread: the transfer is driven step by step here so
    // the predicate is asked while the connection is quiet too.
    PumpedHttpTransfer transfer(request, on_headers ? *on_headers : nullptr, on_data ? *on_data : nullptr);
    while (transfer.pump()) {
    }
    return std::move(transfer.response());
  }
  // Without a predicate there is nothing to poll between network events, so libcurl drives the
  // whole transfer in one call.
  detail::CurlTransfer transfer(request, on_headers, on_data);
  return transfer.finish(curl_easy_perform(transfer.easy()));
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string lower = util::utf8::ascii_lower(name);
  // The first match wins when a header is repeated. Only `name` is lowered here, as the stored
  // names already are.
  for (const auto& [k, v] : headers)
    if (k == lower) return v;
  return std::nullopt;
}

HttpResponse http_request(const HttpRequest& request) { return perform(request, nullptr, nullptr); }

HttpResponse http_stream(const HttpRequest& request, const std::function<bool(const HttpResponse&)>& on_headers,
                         const std::function<bool(std::string_view)>& on_data) {
  return perform(request, &on_headers, &on_data);
}

std::optional<std::string> configured_proxy(std::string_view scheme) {
  static constexpr const char* HTTPS_NAMES[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  static constexpr const char* HTTP_NAMES[] = {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"};
  for (const char* n : scheme == "https" ? HTTPS_NAMES : HTTP_NAMES)
    if (auto v = settings::get(n); v && !v->empty()) return v;
  return std::nullopt;
}

std::string url_scheme(std::string_view url) {
  auto pos = url.find("://");
  if (pos == std::string_view::npos) return {};
  return util::utf8::ascii_lower(url.substr(0, pos));
}

std::string service_base_url(const HostedApiSetting& api, std::string default_base_url) {
  if (auto v = settings::get(std::string(api.name)); v && !v->empty()) return *v;
  if (auto v = settings::get(std::string(api.legacy_name)); v && !v->empty()) return *v + std::string(api.legacy_suffix);
  return default_base_url;
}

}  // namespace qv::core::net
