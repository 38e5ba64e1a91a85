#pragma once
// The cloud account link under /api/v1/auth/quorvalen: status, logout (unlink), and the two
// steps of the device authorization grant (start, poll). Only a manager (anybody with sign-in
// off, else an administrator's browser session) changes the link.
#include <optional>
#include <string>

#include "records/record.hpp"

namespace qv::web {
class Request;
}

namespace qv::ai::cloud_link {

struct QuorvalenDeviceStartRequest {
  std::optional<std::string> device_name;
  static void describe(records::Describe<QuorvalenDeviceStartRequest>& d);
};

struct QuorvalenDevicePollRequest {
  std::string device_code;
  static void describe(records::Describe<QuorvalenDevicePollRequest>& d);
};

// The cloud account's profile read after linking.
struct QuorvalenUserInfo {
  std::string sub;
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  static void describe(records::Describe<QuorvalenUserInfo>& d);
};

inline constexpr const char* DEVICE_GRANT_TYPE = "urn:ietf:params:oauth:grant-type:device_code";
inline constexpr const char* DEFAULT_DEVICE_NAME = "Quorvalen self-hosted";

// Throws 401 "Unauthorized" without a cookie user, 403 "Admin access required" for a user who
// is not an administrator; passes everybody with sign-in off.
void require_quorvalen_manager(const web::Request& request);

// The cloud's message in an error answer: a non-blank `error_description`, else a non-blank
// `detail`, else `fallback`.
std::string cloud_error_message(const Json& answer, const std::string& fallback);

// Adds the four routes to QUORVALEN_OAUTH_ROUTER() (once).
void register_quorvalen_oauth_routes();

}  // namespace qv::ai::cloud_link
