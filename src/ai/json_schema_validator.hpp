#pragma once
// A JSON Schema validator over qv::Json for the drafts models are given schemas in
// (draft 2020-12 by default; 2019-09, 07, 06 and 04 when "$schema" names them).
//
// It covers the assertion and applicator keywords of those drafts: type, enum, const, the
// numeric, string, array and object limits, pattern and patternProperties, properties,
// additionalProperties, propertyNames, required, dependentRequired, dependentSchemas and
// dependencies, items, prefixItems and additionalItems, contains with min/maxContains,
// uniqueItems, allOf, anyOf, oneOf, not, if/then/else, unevaluatedProperties and
// unevaluatedItems (2019-09 on), and $ref to the same document (JSON pointers, "$anchor" names,
// "$id" of the root). "format" is an annotation, as the drafts default to.
//
// Messages follow the wording common validators use, with values quoted in Python's form, since
// they are handed back to models that know those texts.
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::ai {

enum class SchemaDraft { draft4, draft6, draft7, draft2019_09, draft2020_12 };

// The schema itself is not a valid schema of its draft (or names a $ref that cannot be found).
class SchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SchemaValidationError {
  Json path;            // array of member names and list indices, root first
  std::string message;
};

// The draft named by the schema's "$schema"; 2020-12 when it names none or one not known here.
SchemaDraft schema_draft_of(const Json& schema);

// Throws SchemaError when `schema` breaks the rules of its draft's meta-schema: keyword values
// of the wrong type or range, sub-schemas that are not schemas, patterns that do not compile.
void check_schema(const Json& schema, SchemaDraft draft);

// Every error of `instance` against `schema`, in the order the schema's keywords are met.
// Throws SchemaError for a $ref that cannot be resolved or for runaway $ref recursion.
std::vector<SchemaValidationError> collect_validation_errors(const Json& schema, const Json& instance,
                                                             SchemaDraft draft);

// JSON equality as schemas see it: 1 equals 1.0, true does not equal 1, objects compare by
// members whatever their order.
bool json_values_equal(const Json& a, const Json& b);

}  // namespace qv::ai
