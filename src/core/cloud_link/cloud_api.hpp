#pragma once
// Calls to the cloud service: the authorization service's form posts and profile read (15 s
// each), the token revocation, and the cloud API that forwarded requests and deck fetches use
// (the installation's token as bearer). No call follows redirects.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/models/settings_models.hpp"
#include "core/net/http_client.hpp"
#include "core/net/http_pull_stream.hpp"
#include "json/json_fwd.hpp"

namespace qv::core::db {
class DbSession;
}

namespace qv::core {

inline constexpr std::chrono::seconds CLOUD_AUTH_TIMEOUT{15};
// How long a cloud API answer may stay silent: QUORVALEN_CLOUD_TIMEOUT_SECONDS, default 900.
std::chrono::milliseconds cloud_api_timeout();

// The body as a JSON object; an empty object for a body that is no JSON or no object.
Json json_object_or_empty(const std::string& body);

// A form post (application/x-www-form-urlencoded) to `<origin><path>`; transport failures
// throw net::HttpClientError.
net::HttpResponse post_cloud_auth_form(const std::string& origin, const std::string& path,
                                       const std::vector<std::pair<std::string, std::string>>& form);
// GET <origin>/oauth/userinfo with the token.
net::HttpResponse get_cloud_user_info(const std::string& origin, const std::string& access_token);
// POST <origin>/oauth/revoke with the token; every failure is swallowed.
void revoke_cloud_token(const std::string& origin, const std::string& access_token) noexcept;

// Revokes the row's token (an undecryptable one counts as none), then deletes the row.
void revoke_and_clear_quorvalen_provider(db::DbSession& session, const db::QuorvalenCloudProvider& row);

// Opens `method <origin><path>[?query]` with the caller's headers, the valid token as bearer and
// the body; returns with the head read and the body still streaming. QuorvalenCloudError 401
// without usable credentials, 502 "Could not connect to the Quorvalen cloud API" when the
// transfer fails before its head.
std::unique_ptr<net::HttpPullStream> open_quorvalen_cloud_response(
    db::DbSession& session, const std::string& issuer, const std::string& method, const std::string& path,
    const std::string& query_string = {}, std::vector<std::pair<std::string, std::string>> headers = {},
    std::string content = {});

// GET of a cloud API path read as a JSON object: a non-2xx answer raises QuorvalenCloudError
// with the cloud's status and its `detail` text ("Quorvalen cloud request failed" without one),
// a 2xx answer that is no object 502 "Quorvalen cloud returned invalid JSON".
Json read_cloud_json(db::DbSession& session, const std::string& issuer, const std::string& path);

// Largest cloud answer read whole (deck fetches, buffered answers).
inline constexpr std::size_t MAX_CLOUD_JSON_BYTES = 16u << 20;

}  // namespace qv::core
