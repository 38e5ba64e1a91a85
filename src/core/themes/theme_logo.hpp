#pragma once
// A theme's logo, given as the id of one of the caller's image assets, becomes its browser URL.
#include <optional>
#include <string>

namespace qv::core::db {
class DbSession;
}

namespace qv::core {

// None for a missing or empty id. Otherwise the id must be a UUID (web::HttpError 400
// "Invalid logo id") of an image the current owner may read (404 "Logo not found"); the answer
// is the browser URL of that image's path.
std::optional<std::string> resolve_logo_url(db::DbSession& session, const std::optional<std::string>& logo_id);

}  // namespace qv::core
