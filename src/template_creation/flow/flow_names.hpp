#pragma once
// Names of compiled flows and of the fields that repeat across their items.
#include <string>
#include <string_view>

namespace qv::template_creation {

// The name with its first "_<digits>" token (followed by "_" or the end) removed, as a safe
// identifier with the fallback "content": card_2_title and card_1_title are both card_title.
std::string repeatable_base_name(std::string_view name);

// A naive singular: "ies" -> "y" for names longer than 3 characters, else a trailing "s"
// dropped for names longer than 1 character.
std::string singular_name(std::string_view name);

}  // namespace qv::template_creation
