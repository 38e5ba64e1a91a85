#include "core/auth/host_guard.hpp"

#include <arpa/inet.h>

#include <algorithm>

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core {

// "[::1]:8000" gives "::1" and "LocalHost.:3000" gives "localhost". An unclosed bracket gives an
// empty name, which the Host check refuses.
std::string host_name_of(std::string_view host) {
  std::string h = util::utf8::ascii_lower(util::utf8::strip(host));
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    return close == std::string::npos ? std::string() : h.substr(1, close - 1);
  }
  // A bare IPv6 address has several colons and no port.
  if (std::count(h.begin(), h.end(), ':') == 1) h.erase(h.find(':'));
  while (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

bool is_loopback_host_name(std::string_view name) {
  // ".localhost" has 10 characters, so the size test demands a label before it.
  if (name == "localhost" || (name.size() > 10 && name.ends_with(".localhost"))) return true;
  std::string text(name);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

namespace {

// "scheme://host:port/path" -> "host:port"; none without a scheme.
std::optional<std::string> authority_of(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

}  // namespace

bool is_loopback_origin(std::string_view origin) {
  auto authority = authority_of(util::utf8::strip(origin));
  return authority && is_loopback_host_name(host_name_of(*authority));
}

bool is_allowed_unauthenticated_host(std::string_view host_header) {
  const std::string name = host_name_of(host_header);
  if (name.empty()) return false;
  if (is_loopback_host_name(name)) return true;
  for (const char* setting : {"NEXT_PUBLIC_URL", "NEXT_PUBLIC_FAST_API", "QUORVALEN_PUBLIC_URL"}) {
    auto value = settings::get(setting);
    if (!value) continue;
    auto authority = authority_of(util::utf8::strip(*value));
    if (authority && host_name_of(*authority) == name) return true;
  }
  return false;
}

}  // namespace qv::core
