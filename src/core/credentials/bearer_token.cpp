/*
 * Compares seven bytes in lower case, then trims the rest: "BEARER  abc " gives "abc".
 */
#include "core/credentials/bearer_token.hpp"

#include "util/utf8.hpp"

namespace qv::core {

std::optional<std::string> bearer_token_from_authorization(std::string_view header) {
  if (header.size() < 7 || util::utf8::ascii_lower(header.substr(0, 7)) != "bearer ") return std::nullopt;
  return util::utf8::strip(header.substr(7));
}

}  // namespace qv::core
