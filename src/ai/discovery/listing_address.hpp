#pragma once
// Where a model listing that takes an address may go.
//
// The listing routes fetch the address a request names, with the server's network position:
// left open, any signed-in user could make the server probe loopback and private ports and read
// from its answers which are open. An address is the administrator's to choose, as in the
// provider settings:
//   - an address the settings already name (or the built-in default) is used by anyone;
//   - another address is refused with 403 for a caller who may not change the settings (its
//     answer says nothing about the address, so it tells nothing of the network);
//   - an administrator's address passes the outgoing-address rule of webhooks (http or https,
//     a host that resolves), where private addresses are allowed because an administrator may
//     point a provider at a local server anyway, and the call goes to the address checked.
#include <optional>
#include <string>
#include <vector>

namespace qv::web {
class Request;
}

namespace qv::ai {

inline constexpr const char* LISTING_ADDRESS_REFUSED_DETAIL =
    "Only an administrator may list models at an address that is not configured";

struct ListingAddress {
  std::string url;
  std::optional<std::string> pinned_address;  // connect here instead of resolving again
};

// An administrator's browser session, or authentication switched off (the one local user).
bool caller_may_choose_addresses(web::Request& request);

// `given` and `configured` normalised alike by the caller. Throws web::HttpError 403 for a
// caller who may not choose, 400 with the rule's message for an address the rule refuses.
ListingAddress choose_listing_address(web::Request& request, const std::string& given,
                                      const std::vector<std::string>& configured);

// The OpenAI-compatible servers the settings name (custom, LiteLLM, LM Studio, Ollama's /v1,
// the hosted services' base URLs, the OpenAI-compatible image server), normalised as base URLs.
std::vector<std::string> configured_openai_compatible_addresses();

}  // namespace qv::ai
