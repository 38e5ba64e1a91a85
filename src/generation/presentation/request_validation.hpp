#pragma once
// The checks a generation request passes before any work: what to build from, how many slides,
// and which template. The first failing check answers.
#include <optional>
#include <string>

#include "core/db/session.hpp"
#include "generation/presentation/generate_request.hpp"

namespace qv::generation {

// Draws the new presentation id and validates; may rewrite `template_name` to a bare template
// id. Throws the 400 answers of each check.
std::string check_if_api_request_is_valid(GeneratePresentationRequest& request, core::db::DbSession& session);

}  // namespace qv::generation
