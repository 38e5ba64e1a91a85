#pragma once
// The community error: an HTTP error whose detail is {code, message, retryable}, answered by the
// gallery routes and by the cloud forwarding hook for gallery failures.
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"
#include "web/http_error.hpp"

namespace qv::ai::community {

inline constexpr std::size_t MAX_UPSTREAM_ERROR_LENGTH = 500;

web::HttpError community_http_error(int status, std::string code, std::string message, bool retryable);

// The message of a failed gallery answer: detail, message or error of an object, the first
// three items of a list, JSON inside text, up to depth 3; plain text cleaned of white-space runs
// and cut to 500 characters; none for markup, JSON-looking or empty text.
std::optional<std::string> extract_community_upstream_message(const Json& value, int depth = 0);
// The same for a raw answer body (bytes that are not UTF-8 give none).
std::optional<std::string> extract_community_upstream_message_from_body(std::string_view body);

// The community error for a gallery status of 400 or above and its answer body.
web::HttpError community_upstream_http_error(long upstream_status, std::string_view body,
                                             const std::string& not_found_message);

// 404 "community_disabled" when community features are off.
void require_community_enabled();
web::HttpError community_disabled_error();
web::HttpError community_references_disabled_error();

}  // namespace qv::ai::community
