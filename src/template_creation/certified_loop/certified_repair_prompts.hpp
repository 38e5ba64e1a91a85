#pragma once
// The two repair messages of the certified loop: a JSON repair for an answer that could not be
// read or used, and a validation repair (with the required schema) for an answer that broke
// its record's checks.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

// The failure as the model reads it: the record's field errors without the rejected input,
// [{"type": "JSONDecodeError", "msg"}] for unreadable JSON, else [{"type": kind, "msg"}].
Json format_error_for_prompt(std::exception_ptr error);

// True for a broken field or record check of the typed-record layer.
bool is_record_validation_error(std::exception_ptr error);

std::string model_validation_repair_prompt(const std::string& label, const Json& errors, const Json& invalid_response,
                                           const Json& required_schema, const std::vector<std::string>& rules,
                                           bool slide_layout);

}  // namespace qv::template_creation
