#pragma once
// Where a webhook may be posted. A subscriber's URL is chosen by a user, so the server must not
// become a way to reach what only it can reach: only http and https, and the host's addresses
// must all be public unless WEBHOOK_ALLOW_PRIVATE_ADDRESSES is "true" (local receivers in
// development and tests). The host is resolved once and the post goes to the checked address,
// so a name that resolves differently on a second lookup cannot redirect it.
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::core {

class WebhookTargetRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WebhookTarget {
  std::string url;
  std::string address;  // the checked IP address to connect to
};

// Throws WebhookTargetRefused with a message fit for the caller.
WebhookTarget check_webhook_target(std::string_view url);

// The same check for any URL that outside input hands the server to fetch (an image URL a
// provider answered, ...): `label` opens the messages ("Image URL must use http or https"), and
// private addresses pass only when `allow_private_addresses`.
WebhookTarget check_outgoing_target(std::string_view url, std::string_view label, bool allow_private_addresses);

// Loopback, private, link-local (cloud metadata included), shared, multicast, unspecified or
// reserved: an address that a public webhook receiver never has.
bool is_non_public_address(std::string_view ip);

}  // namespace qv::core
