#pragma once
// The "$schema" identifiers of the JSON Schema drafts the validator knows.
#include <optional>
#include <string_view>

#include "ai/json_schema_validator.hpp"

namespace qv::ai {

// The draft an identifier names; an empty fragment ("...schema#") is the same identifier.
std::optional<SchemaDraft> draft_for_identifier(std::string_view identifier);

}  // namespace qv::ai
