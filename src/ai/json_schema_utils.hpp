#pragma once
// Small pure functions over JSON Schema documents, for schemas handed to a model as a response
// format and for validating the model's answer against them. No function changes its input:
// each works on a copy.
#include <string>
#include <vector>

#include "ai/json_schema_validator.hpp"
#include "json/json_fwd.hpp"

namespace qv::ai {

// A copy without the named fields: at every depth (inside "$defs", "items", "anyOf", ...) each
// name is deleted from every "properties" object and from every "required" list.
Json remove_fields_from_schema(const Json& schema, const std::vector<std::string>& fields_to_remove);

// A copy with one root property set. `field` must be an object of exactly one entry, name ->
// property schema, else std::invalid_argument; a property schema that is not an object throws
// std::domain_error. Both are faults of the calling code.
// `required` true lists the name in the root "required"; false removes it from there (and an
// emptied "required" is removed).
Json add_field_in_schema(const Json& schema, const Json& field, bool required = false);

// A copy in which every array node ("type" "array", or a list of types holding it) without
// "items" gets {"type": "string"} items: some providers refuse array schemas without them.
Json ensure_array_schemas_have_items(const Json& schema);

// The form in which schemas are both sent to the model and used for validation.
Json prepare_schema_for_validation(const Json& schema);

// "$" for the empty path; "[i]" per integer step and ".name" per other step: '$.slides[0].title'.
std::string format_json_path(const Json& path);

// Every error of `instance` against the prepared `schema` as "<path text>: <message>", sorted by
// path text and then message; empty when the instance is valid. The draft is the one "$schema"
// names (2020-12 when none or an unknown one). Throws SchemaError when the schema is invalid.
std::vector<std::string> get_schema_validation_errors(const Json& schema, const Json& instance);

}  // namespace qv::ai
