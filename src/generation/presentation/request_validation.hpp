#pragma once
// The checks a generation request passes before any work: what to build from, how many slides,
// and which template. The first failing check answers.
#include <optional>
#include <string>

#include "core/db/session.hpp"
#include "generation/presentation/generate_request.hpp"

namespace qv::web {
class Request;
}

namespace qv::generation {

// Draws the new presentation id and validates; may rewrite `template_name` to a bare template
// id. Throws the 400 answers of each check.
std::string check_if_api_request_is_valid(GeneratePresentationRequest& request, core::db::DbSession& session);

// "quorvalen_session=<token>": the caller's own session cookie, else the session the gate issued
// for an API-key caller; none when neither exists. No other cookie is handed on.
std::optional<std::string> build_export_cookie_header(web::Request& request);

}  // namespace qv::generation
