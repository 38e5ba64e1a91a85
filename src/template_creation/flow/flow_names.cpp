/*
 * Derives shared and singular names from the text alone, by cutting out a repeat number or a
 * plural ending.
 */
#include "template_creation/flow/flow_names.hpp"

#include "template_creation/bounds/safe_identifier.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

std::string repeatable_base_name(std::string_view name) {
  std::string without_number(name);
  // The lookahead leaves the next underscore in place, and only the first match is cut: a_1_2
  // becomes a_2, while card_12b has no match.
  if (auto m = util::cached_regex(R"(_\d+(?=_|$))").search(name))
    without_number = std::string(name.substr(0, m->start)) + std::string(name.substr(m->end));
  return safe_identifier(without_number, "content");
}

std::string singular_name(std::string_view name) {
  const size_t length = util::utf8::code_point_count(name);
  // "cities" gives "city"; "ies" itself is too short and falls to the next rule, giving "ie".
  if (length > 3 && name.ends_with("ies")) return std::string(name.substr(0, name.size() - 3)) + "y";
  if (length > 1 && name.ends_with("s")) return std::string(name.substr(0, name.size() - 1));
  return std::string(name);
}

}  // namespace qv::template_creation
