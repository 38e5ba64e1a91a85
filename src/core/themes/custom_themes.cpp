/*
 * Lists, creates, updates and deletes the current owner's custom themes on top of the custom theme
 * store. Each change runs as a callback on a copy of the list, and its boolean result decides
 * whether the list is written back. Themes are stored as loose JSON and pass through
 * normalize_theme on the way out, so a created or updated theme is returned in the same form as a
 * listed one.
 */
#include "core/themes/custom_themes.hpp"

#include <nlohmann/json.hpp>

#include "core/app_data/asset_urls.hpp"
#include "core/themes/custom_theme_store.hpp"
#include "core/themes/theme_logo.hpp"
#include "core/ids/uuid_text.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::core {

namespace {

constexpr const char* LOCAL_USER = "local";

Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// The stored value when it is text; the chat assistant writes the same store, so other kinds
// are read as absent rather than failing the whole list.
std::optional<std::string> stored_text(const Json& theme, const char* key) {
  auto it = theme.find(key);
  if (it == theme.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Entries that are not objects, or whose id is not a string, never match, so odd entries in the
// list are passed over without an error.
bool has_id(const Json& theme, const std::string& theme_id) {
  if (!theme.is_object()) return false;
  auto it = theme.find("id");
  return it != theme.end() && it->is_string() && it->get<std::string>() == theme_id;
}

}  // namespace

// Expects an object and fills gaps instead of failing: missing or non-text name and description
// become empty, user becomes "local", and logo and company name stay unset. An id of another kind
// is given as its JSON text, so 7 becomes "7".
ThemeResponse normalize_theme(const Json& stored) {
  ThemeResponse out;
  if (auto it = stored.find("id"); it != stored.end() && !it->is_null())
    out.id = it->is_string() ? it->get<std::string>() : it->dump();
  out.name = stored_text(stored, "name").value_or("");
  out.description = stored_text(stored, "description").value_or("");
  out.user = stored_text(stored, "user").value_or(LOCAL_USER);
  out.logo = stored_text(stored, "logo");
  out.company_name = stored_text(stored, "company_name");
  if (auto url = stored_text(stored, "logo_url")) {
    const std::string trimmed = util::utf8::strip(*url);
    // A blank URL leaves logo_url unset, as if none were stored.
    if (!trimmed.empty()) out.logo_url = normalize_slide_asset_url(trimmed);
  }
  if (auto it = stored.find("data"); it != stored.end() && it->is_object()) out.data = *it;
  return out;
}

std::vector<ThemeResponse> list_custom_themes(db::DbSession& session) {
  std::vector<ThemeResponse> out;
  for (const auto& theme : read_custom_themes(session))
    if (theme.is_object()) out.push_back(normalize_theme(theme));
  return out;
}

ThemeResponse create_custom_theme(db::DbSession& session, const ThemeRequest& request) {
  Json created;
  change_custom_themes(session, [&](Json& themes) {
    // A non-empty URL in the request wins; otherwise the URL is looked up from the logo.
    const std::optional<std::string> logo_url = request.logo_url && !request.logo_url->empty()
                                                    ? request.logo_url
                                                    : resolve_logo_url(session, request.logo);
    created = {{"id", new_uuid()},
               {"name", request.name},
               {"description", request.description},
               {"user", LOCAL_USER},
               {"logo", text_or_null(request.logo)},
               {"logo_url", text_or_null(logo_url)},
               {"company_name", text_or_null(request.company_name)},
               {"data", request.data}};
    themes.push_back(created);
    return true;
  });
  return normalize_theme(created);
}

ThemeResponse update_custom_theme(db::DbSession& session, const std::string& theme_id,
                                  const ThemeUpdateRequest& request) {
  Json updated;
  change_custom_themes(session, [&](Json& themes) {
    // Points into themes, which stays valid because the list is not resized before the callback
    // ends.
    Json* theme = nullptr;
    for (auto& t : themes)
      if (has_id(t, theme_id)) {
        theme = &t;
        break;
      }
    if (!theme) throw web::HttpError(404, "Theme not found");
    // Fields absent from the request keep their stored values.
    if (request.name) (*theme)["name"] = *request.name;
    if (request.description) (*theme)["description"] = *request.description;
    if (request.company_name) (*theme)["company_name"] = *request.company_name;
    if (request.data) (*theme)["data"] = *request.data;
    if (request.logo) {
      // A new logo decides the URL; an empty one clears it.
      (*theme)["logo"] = *request.logo;
      (*theme)["logo_url"] = text_or_null(resolve_logo_url(session, request.logo));
    } else if (request.logo_url) {
      (*theme)["logo_url"] = *request.logo_url;
    }
    // Copied out because the store moves the list away once the callback returns.
    updated = *theme;
    return true;
  });
  return normalize_theme(updated);
}

// Deleting an unknown id writes nothing and raises no error, unlike an update, which answers 404.
void delete_custom_theme(db::DbSession& session, const std::string& theme_id) {
  change_custom_themes(session, [&](Json& themes) {
    Json kept = Json::array();
    for (auto& t : themes)
      if (!has_id(t, theme_id)) kept.push_back(std::move(t));
    // Moving elements out does not shorten themes, so the sizes can still be compared: three
    // themes with one match leave two, and the list is written back.
    const bool removed = kept.size() != themes.size();
    themes = std::move(kept);
    return removed;
  });
}

}  // namespace qv::core
