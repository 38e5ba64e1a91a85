#pragma once
// The repair messages of the validated JSON loop: what went wrong, written back to the model as
// JSON it can read, with the reply it gave and (for schema mismatches) the schema it must meet.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "records/errors.hpp"

namespace qv::ai::validated_json {

// Indented by 2, non-ASCII kept.
std::string prompt_json(const Json& value);

// [{"type", "loc", "msg"[, "ctx"]}, ...]: the validator's entries without the rejected input.
Json validation_error_list(const records::ValidationError& error);
// [{"type": "JSONDecodeError", "msg": message}]
Json json_decode_error_list(std::string_view message);
// [{"type": kind, "msg": message}], e.g. kind "ValueError".
Json named_error_list(std::string_view kind, std::string_view message);

// "The previous {label} response was not valid for this task." ... with the errors, then the
// task's correction rules when there are any, then the invalid response when given.
std::string json_repair_prompt(std::string_view label, const Json& errors, const std::optional<Json>& invalid_response,
                               const std::vector<std::string>& correction_rules = {});

// The first two lines of every schema repair message, each followed by a line feed:
// "The previous {label} JSON did not match the required schema." and the demand for a
// complete corrected object.
std::string schema_repair_opening(std::string_view label);

// The closing sections of every schema repair message: "validation_errors:", "invalid_response:"
// and "required_json_schema:", each followed by its JSON, with a blank line between them.
std::string schema_repair_evidence(const Json& errors, const Json& invalid_response, const Json& required_schema);

// "The previous {label} JSON did not match the required schema." ... with the errors, the parsed
// object and the schema shown to the model.
std::string schema_repair_prompt(std::string_view label, const Json& errors, const Json& invalid_response,
                                 const Json& required_schema);

}  // namespace qv::ai::validated_json
