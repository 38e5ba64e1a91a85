/*
 * Gives the other theme code one tolerant way to read JSON members, so that a wrong type or a
 * missing member turns into "" or a null pointer instead of an exception.
 */
#include "chat/themes/theme_text.hpp"

#include <nlohmann/json.hpp>

#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

std::string theme_member_text(const Json& theme, std::string_view member) {
  if (!theme.is_object()) return "";
  const auto it = theme.find(member);
  if (it == theme.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  // An id stored as the number 7 reads as "7" and so compares equal to the text "7".
  if (it->is_number()) return it->dump();
  return "";
}

std::string trimmed_theme_member(const Json& theme, std::string_view member) {
  return util::utf8::strip(theme_member_text(theme, member));
}

std::string theme_key(std::string_view text) { return util::unicode_lower(util::utf8::strip(text)); }

// The pointer borrows from `value`: it must not outlive it or be used after a change to it.
const Json* theme_object_member(const Json& value, std::string_view member) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(member);
  return it != value.end() && it->is_object() ? &*it : nullptr;
}

const Json* theme_data_colors(const Json& theme) {
  const Json* data = theme_object_member(theme, "data");
  return data ? theme_object_member(*data, "colors") : nullptr;
}

}  // namespace qv::chat
