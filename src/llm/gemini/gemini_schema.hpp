#pragma once
// Gemini reads response and parameter schemas in its own subset of OpenAPI: no $ref, no
// additionalProperties, one type per node (null spelled "nullable"), enums of strings only.
// Our schemas are full JSON Schema, so they are converted before they are sent.
#include "json/json_fwd.hpp"

namespace qv::llm::gemini {

// The schema in Gemini's subset: $ref resolved against the root's $defs (or definitions) and
// inlined, a type list with "null" made one type and nullable, anyOf with a null branch made
// nullable, const made a one-value enum, and every keyword outside the subset dropped.
// A $ref that cannot be resolved, or that recurses deeper than a few levels, becomes an
// object without properties rather than failing the call.
Json to_gemini_schema(const Json& schema);

}  // namespace qv::llm::gemini
