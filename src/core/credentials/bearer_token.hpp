#pragma once
// The credential of an "Authorization: Bearer <token>" header.
#include <optional>
#include <string>
#include <string_view>

namespace qv::core {

// For a header that begins with "bearer " in any letter case: the text after the first blank,
// trimmed (possibly empty). None for any other header, including the bare word "Bearer" and
// other schemes such as Basic.
std::optional<std::string> bearer_token_from_authorization(std::string_view header);

}  // namespace qv::core
