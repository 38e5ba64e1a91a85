#pragma once
// Custom themes that the model writes: a colour and font payload turned into a full theme record
// over a base theme, and its save into the owner's custom theme list.
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::core::db {
class DbSession;
}

namespace qv::chat {

// Trimmed, lower-cased, every run of characters other than a-z and 0-9 made one "-", leading
// and trailing "-" removed, at most 64 characters.
std::string sanitize_theme_id(std::string_view text);

// The theme record the payload describes, or null when it is unusable (no valid colour, a base
// without colours, or no usable font). The payload's colours override the base theme's (the
// deck's current theme when it has colours, else professional-blue, else the first available,
// else the fallback base theme); `query` names the theme when the payload does not. When the
// result is null, `problem` (if given) says what the payload lacks, in words the model can act on.
Json build_custom_theme_from_payload(const Json& payload, const Json& current_theme, const Json& available,
                                     std::string_view query, std::string* problem = nullptr);

// Replaces the stored custom theme with the same id (trimmed, lower-cased), else appends it;
// the owner's list is written back (its row created when missing).
void upsert_custom_theme_in_store(core::db::DbSession& session, const Json& theme);

}  // namespace qv::chat
