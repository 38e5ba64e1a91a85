#pragma once
// The operations of the custom theme routes on the current owner's store.
#include <string>
#include <vector>

#include "core/themes/theme_api_records.hpp"
#include "json/json_fwd.hpp"

namespace qv::core::db {
class DbSession;
}

namespace qv::core {

// A stored theme as the routes answer it: id as text, user "local" and data {} when missing,
// and logo_url as a browser URL (an empty or blank one as null).
ThemeResponse normalize_theme(const Json& stored);

// The stored themes in creation order; entries that are not objects are left out.
std::vector<ThemeResponse> list_custom_themes(db::DbSession& session);

// Appends a theme with a new id. A non-empty logo_url is stored as given; otherwise it is the
// URL of the logo image (web::HttpError 400 / 404 from resolve_logo_url).
ThemeResponse create_custom_theme(db::DbSession& session, const ThemeRequest& request);

// Replaces the non-null fields of the theme with this id; a non-null logo also replaces
// logo_url by its resolution. web::HttpError 404 "Theme not found" when there is none.
ThemeResponse update_custom_theme(db::DbSession& session, const std::string& theme_id,
                                  const ThemeUpdateRequest& request);

// Removes every theme with this id; an unknown id changes nothing.
void delete_custom_theme(db::DbSession& session, const std::string& theme_id);

}  // namespace qv::core
