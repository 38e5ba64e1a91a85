#pragma once
// The error that sends the user back to the ChatGPT sign-in: HTTP 401, a detail with a fixed
// prefix the front end recognises, and a header naming the action.
#include <string_view>

#include "web/http_error.hpp"

namespace qv::ai::config {

inline constexpr std::string_view CHATGPT_AUTH_REQUIRED_PREFIX = "CHATGPT_AUTH_REQUIRED:";
inline constexpr std::string_view CHATGPT_AUTH_ACTION_HEADER = "X-Quorvalen-Auth-Action";
inline constexpr std::string_view CHATGPT_AUTH_ACTION = "codex-reauth";

inline constexpr std::string_view CHATGPT_AUTH_REQUIRED_MESSAGE =
    "ChatGPT authentication is required. Please sign in again from Settings.";
inline constexpr std::string_view CHATGPT_SESSION_EXPIRED_MESSAGE =
    "Your ChatGPT session expired. Please sign in again from Settings.";

// 401 with detail "CHATGPT_AUTH_REQUIRED: <sentence>" and the re-sign-in header.
web::HttpError chatgpt_auth_required_error(std::string_view sentence);

}  // namespace qv::ai::config
