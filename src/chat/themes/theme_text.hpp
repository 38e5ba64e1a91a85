#pragma once
// How the chat reads the loosely typed texts of stored themes: themes come from users, older
// rows and the model, so a member may be missing, null, a number or blank.
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

// The member's value as text: a string as it is, a number in its JSON form, anything else (or
// a missing member, or a `theme` that is no object) "".
std::string theme_member_text(const Json& theme, std::string_view member);
// The same, trimmed.
std::string trimmed_theme_member(const Json& theme, std::string_view member);
// Trimmed and lower-cased: the form in which ids, names and queries are compared.
std::string theme_key(std::string_view text);
// The member when it is an object, else nullptr.
const Json* theme_object_member(const Json& value, std::string_view member);
// theme.data.colors when both are objects, else nullptr.
const Json* theme_data_colors(const Json& theme);

}  // namespace qv::chat
