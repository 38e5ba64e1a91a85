#pragma once
// The caller check of the provider-settings routes: with authentication switched off anyone
// passes; otherwise only the administrator of a valid session cookie. Then, whoever the caller
// is, CAN_CHANGE_KEYS "false" locks the settings for reading and writing.
namespace qv::web {
class Request;
}

namespace qv::core {

// Throws web::HttpError: 401 "Unauthorized", 403 "Admin access required" or
// 403 "You are not allowed to access this resource".
void require_settings_admin(const web::Request& request);

}  // namespace qv::core
