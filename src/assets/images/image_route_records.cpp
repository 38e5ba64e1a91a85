/*
 * Ties the members of the image routes' records to their JSON names, defaults and bounds, and
 * turns a database row into the record the routes answer. The query descriptions drive the parsing
 * of query strings, while the asset description serves both the answers and their published
 * schema.
 */
#include "assets/images/image_route_records.hpp"

#include <nlohmann/json.hpp>

#include "core/app_data/asset_urls.hpp"
#include "core/db/timestamp.hpp"

namespace qv::assets {

namespace {
Json format(const char* name) { return Json{{"format", name}}; }
}  // namespace

void ImageSearchQuery::describe(records::Describe<ImageSearchQuery>& d) {
  using Q = ImageSearchQuery;
  d.name("ImageSearchQuery");
  d.field("query", &Q::query);
  // Both ends are allowed: 1 and 30 pass, 0 and 31 do not. The route narrows the value to int
  // after parsing and relies on this range. The numbers are repeated in the route's documentation,
  // so change both together.
  d.field("limit", &Q::limit).default_value(12).ge(1).le(30);
  d.field("provider", &Q::provider).default_null();
  d.field("strict_api_key", &Q::strict_api_key).default_value(false);
}

void ImageGenerateQuery::describe(records::Describe<ImageGenerateQuery>& d) {
  d.name("ImageGenerateQuery");
  d.field("prompt", &ImageGenerateQuery::prompt);
}

void ImageAssetRecord::describe(records::Describe<ImageAssetRecord>& d) {
  using R = ImageAssetRecord;
  d.name("ImageAsset");
  d.field("id", &R::id).schema_extra(format("uuid"));
  d.field("created_at", &R::created_at).schema_extra(format("date-time"));
  d.field("is_uploaded", &R::is_uploaded);
  d.field("path", &R::path);
  d.field("extras", &R::extras).default_null();
  d.field("file_url", &R::file_url);
}

ImageAssetRecord image_asset_record(const core::db::ImageAsset& row) {
  ImageAssetRecord out;
  out.id = row.id;
  out.created_at = core::db::format_iso_timestamp(row.created_at);
  out.is_uploaded = row.is_uploaded;
  out.path = row.path;
  out.extras = row.extras;
  // Derived from the path for each answer, so it follows the row's current path.
  out.file_url = core::filesystem_image_path_to_app_data_url(row.path);
  return out;
}

}  // namespace qv::assets
