#pragma once
// UUIDs as the system shows them: 36 lower-case characters with hyphens (8-4-4-4-12).
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::core {

// A new random (version 4) UUID in its hyphenated form.
std::string new_uuid();

// The hyphenated form of a UUID written in any usual way: upper or lower case, with or without
// hyphens, in braces, or with a "urn:uuid:" prefix. None when the text is not a UUID.
std::optional<std::string> parse_uuid(std::string_view text);
// The same written over `out`, in the room it already has (rows read one after another into one
// value); false, with `out` as it was, when the text is not a UUID. `text` must not be `out`'s own.
bool parse_uuid_into(std::string& out, std::string_view text);

// The 32 lower-case hex digits of a UUID given in any form parse_uuid accepts.
std::optional<std::string> uuid_hex_digits(std::string_view text);

// A record field check: the text becomes the canonical UUID form, or the field fails with
// "uuid_parsing" "Input should be a valid UUID".
void uuid_field_check(std::string& value);

// The JSON Schema annotation of a UUID text field: {"format": "uuid"}.
Json uuid_format();

}  // namespace qv::core
