#pragma once
// Turning what a provider answered instead of a result, or a failed transfer, into LlmError.
#include <string_view>

#include "core/net/http_client.hpp"
#include "json/json_fwd.hpp"
#include "llm/llm_error.hpp"

namespace qv::llm {

// A non-2xx answer: the provider's status, and the message of its error body when it has one
// ({"error": {"message": ...}}, {"error": "..."}, {"message": ...}, {"detail": "..."}), else the
// body text itself (cut to a few kilobytes), else "HTTP <status>".
LlmError error_from_response(long status, std::string_view body);

// An error object a provider sent inside a successful stream; its "code" or "status" when it
// is an HTTP status, else 502.
LlmError error_from_payload(const Json& payload);

// An error event of a stream ({"type": "error", "error": {...}} and the like): its numeric code
// when it is an HTTP status, else the status its type or code names ("rate_limit_error" 429,
// "overloaded_error" 529, "invalid_request_error" 400, ...), else 502.
LlmError error_from_stream_error(const Json& error);

// A stream that ended before the provider's closing event.
LlmError truncated_stream();

// No answer: 504 when the transfer timed out, else 502, with the transfer's reason.
LlmError error_from_transport(const core::net::HttpClientError& error);

// A 2xx answer that could not be read.
LlmError unreadable_answer(std::string_view what);

}  // namespace qv::llm
