#pragma once
// Identifiers made from free text (element names, model-written ids): lower-case a-z, 0-9 and
// single underscores, beginning with a letter, at most 80 characters.
#include <string>
#include <string_view>

namespace qv::template_creation {

inline constexpr size_t SAFE_IDENTIFIER_MAX_LENGTH = 80;

// The value trimmed and lower-cased, every run of other characters turned into one "_",
// leading and trailing "_" removed; when that is empty or does not begin with a letter,
// `fallback` and "_" are put in front. Cut to 80 characters; `fallback` when empty.
std::string safe_identifier(std::string_view value, std::string_view fallback);

}  // namespace qv::template_creation
