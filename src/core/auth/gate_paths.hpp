#pragma once
// The path rules of the request gate: which paths need a signed-in caller, which are the public
// sign-in routes, and which only an administrator's browser session may reach.
#include <array>
#include <string_view>

namespace qv::core {

inline constexpr std::array<std::string_view, 5> PUBLIC_AUTH_PATHS{
    "/api/v1/auth/login", "/api/v1/auth/setup", "/api/v1/auth/logout", "/api/v1/auth/status",
    "/api/v1/auth/verify"};
inline constexpr std::array<std::string_view, 2> PUBLIC_APP_DATA_PREFIXES{"/app_data/fonts/",
                                                                          "/app_data/templates/"};
inline constexpr std::array<std::string_view, 3> PROTECTED_DOC_PATHS{"/docs", "/redoc", "/openapi.json"};

bool is_public_auth_path(std::string_view path);

// `path` is the decoded path; `raw_path` the path as sent, whose segments decide whether a public
// application-data path is well-formed (a malformed one needs a caller like any other).
bool path_requires_auth(std::string_view path, std::string_view raw_path);

// API keys never reach these, not even an administrator's.
bool is_admin_only_path(std::string_view method, std::string_view path);

}  // namespace qv::core
