/*
 * Decides whether the server may connect to a URL that came from outside, and to which IP address.
 * check_outgoing_target parses the URL, limits the scheme, resolves the host and runs the
 * addresses found through is_non_public_address, which picks the IPv4 or IPv6 range test. Failures
 * along the way are thrown as WebhookTargetRefused, with the label opening the message. The caller
 * must connect to the returned address, since a fresh lookup could give another one.
 */
#include "core/webhooks/webhook_target_check.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/url/parse.hpp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/settings/settings.hpp"

namespace qv::core {

namespace {

bool non_public_v4(std::uint32_t a) {
  auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) ||    // "this" network, unspecified
         in(0x0A000000, 8) ||    // private
         in(0x64400000, 10) ||   // shared address space (carrier NAT, some cloud metadata)
         in(0x7F000000, 8) ||    // loopback
         in(0xA9FE0000, 16) ||   // link-local, cloud metadata 169.254.169.254
         in(0xAC100000, 12) ||   // private
         in(0xC0000000, 24) ||   // IETF protocol assignments
         in(0xC0A80000, 16) ||   // private
         in(0xC6120000, 15) ||   // benchmarking
         in(0xE0000000, 4) ||    // multicast
         in(0xF0000000, 4);      // reserved, broadcast
}

bool non_public_v6(const std::array<unsigned char, 16>& b) {
  static const std::array<unsigned char, 16> zero{};
  std::array<unsigned char, 16> loopback{};
  loopback[15] = 1;
  if (b == zero || b == loopback) return true;
  if ((b[0] & 0xFE) == 0xFC) return true;                   // unique local fc00::/7
  // The mask keeps the top two bits of the second byte, so fe80 through febf match.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;   // link-local fe80::/10
  if (b[0] == 0xFF) return true;                            // multicast
  const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; }) &&
                      b[10] == 0xFF && b[11] == 0xFF;
  const bool nat64 = b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B &&
                     std::all_of(b.begin() + 4, b.begin() + 12, [](unsigned char c) { return c == 0; });
  if (mapped || nat64) {
    const std::uint32_t v4 = (std::uint32_t(b[12]) << 24) | (std::uint32_t(b[13]) << 16) |
                             (std::uint32_t(b[14]) << 8) | b[15];
    return non_public_v4(v4);
  }
  return false;
}

// The comparison is exact: "TRUE" or "1" does not allow private addresses.
bool private_addresses_allowed() { return settings::get("WEBHOOK_ALLOW_PRIVATE_ADDRESSES") == "true"; }

}  // namespace

bool is_non_public_address(std::string_view ip) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(ip);
  in_addr v4{};
  // inet_pton writes network byte order; ntohl puts the first octet on top, as the range table
  // expects.
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return non_public_v4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::array<unsigned char, 16> bytes{};
    std::memcpy(bytes.data(), &v6, 16);
    return non_public_v6(bytes);
  }
  return true;  // not an address at all: never connect to it
}

WebhookTarget check_webhook_target(std::string_view url) {
  return check_outgoing_target(url, "Webhook URL", private_addresses_allowed());
}

WebhookTarget check_outgoing_target(std::string_view url, std::string_view label, bool allow_private_addresses) {
  const std::string what(label);
  auto parsed = boost::urls::parse_absolute_uri(boost::core::string_view(url.data(), url.size()));
  if (!parsed) throw WebhookTargetRefused(what + " is not a valid absolute URL");
  std::string scheme(parsed->scheme());
  // Schemes are case-insensitive, so "HTTPS" has to pass as well.
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") throw WebhookTargetRefused(what + " must use http or https");
  std::string host(parsed->encoded_host());
  // A URL wraps an IPv6 literal in brackets, but getaddrinfo wants it bare: "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) throw WebhookTargetRefused(what + " has no host");

  addrinfo hints{};
  // Asks for IPv4 and IPv6 alike, so that the check below sees both. Fixing the socket type keeps
  // an address from being listed once per type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    throw WebhookTargetRefused(what + " host could not be resolved");
  std::vector<std::string> addresses;
  for (auto* ai = found; ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = ai->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr)
                                               : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr);
    // The family is tested before raw is read, because the cast above treats anything other than
    // AF_INET as IPv6.
    if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) && inet_ntop(ai->ai_family, raw, text, sizeof text))
      addresses.emplace_back(text);
  }
  // The texts are copies, so the list can be released here, ahead of the throws below.
  freeaddrinfo(found);
  if (addresses.empty()) throw WebhookTargetRefused(what + " host could not be resolved");

  // Every address must pass: a name that also resolves to an inner address is refused as a whole.
  if (!allow_private_addresses)
    for (const auto& a : addresses)
      if (is_non_public_address(a))
        throw WebhookTargetRefused(what + " must not point to a local, private or link-local address");
  return {std::string(url), addresses.front()};
}

}  // namespace qv::core
