/*
 * Turns an optional image id into a browser URL, or into none when there is no id to look up.
 */
#include "core/themes/theme_logo.hpp"

#include "core/app_data/asset_urls.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/db/table.hpp"
#include "core/ids/uuid_text.hpp"
#include "web/http_error.hpp"

namespace qv::core {

std::optional<std::string> resolve_logo_url(db::DbSession& session, const std::optional<std::string>& logo_id) {
  if (!logo_id || logo_id->empty()) return std::nullopt;
  // Parsed before the query, so text such as "abc" answers 400 without a read, while a well-formed
  // id that finds no row answers 404.
  const auto id = parse_uuid(*logo_id);
  if (!id) throw web::HttpError(400, "Invalid logo id");
  // The read is owner-filtered: another user's image is not found.
  const auto asset = db::ColumnSubsetQuery<db::ImageAsset>({"id", "path"}).get(session, *id);
  if (!asset) throw web::HttpError(404, "Logo not found");
  return normalize_slide_asset_url(asset->path);
}

}  // namespace qv::core
