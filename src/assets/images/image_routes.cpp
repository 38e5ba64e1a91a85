/*
 * Serves the image routes: each handler reads its input, works through the image services, the
 * images folder and the database, and answers JSON, or an empty 204 after a deletion. Files and
 * rows are kept in step by order: an upload is checked, written to disk, then given a row, while a
 * deletion removes the file before the row. Unusable input is refused before anything is stored or
 * removed. Failures while listing, storing or deleting become a 500 with a text naming the action.
 * The registration at the end binds the handlers to their paths and describes them for the API
 * schema.
 */
#include "assets/images/image_routes.hpp"

#include <fstream>

#include <nlohmann/json.hpp>

#include "assets/images/image_generation_service.hpp"
#include "assets/images/image_route_records.hpp"
#include "assets/images/image_upload_check.hpp"
#include "assets/images/stock_image_search.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "core/temp_files/file_names.hpp"
#include "core/ids/uuid_text.hpp"
#include "records/errors.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::assets {

namespace fs = std::filesystem;
using core::db::ImageAsset;

namespace {

template <class Query>
Query read_query(const web::Request& request) {
  // Values go in as JSON strings, so a limit arrives as "12" and it is the record parse that makes
  // a number of it.
  Json raw = Json::object();
  for (const auto& [name, value] : request.query_params) raw[name] = value;  // a repeated name: its last value
  try {
    return records::parse<Query>(raw);
  } catch (const records::ValidationError& e) {
    // The second argument marks the errors as lying in the query string, as image_id_from_path
    // marks its own with "path".
    web::raise_validation(e, "query");
  }
}

std::string image_id_from_path(const web::Request& request) {
  const std::string raw(request.path_param("id"));
  // Callers get the parser's form of the id, not the raw text; anything that does not parse is
  // answered as a validation error before the database is opened.
  if (auto id = core::parse_uuid(raw)) return *id;
  throw web::RequestValidationError(
      Json::array({{{"type", "uuid_parsing"}, {"loc", {"path", "id"}}, {"msg", "Input should be a valid UUID"}, {"input", raw}}}));
}

web::Response search_images(web::Request& request) {
  const auto q = read_query<ImageSearchQuery>(request);
  StockImageSearch search;
  search.query = q.query;
  // Cannot lose digits: the record parse has already held the limit to 1..30.
  search.limit = static_cast<int>(q.limit);
  search.provider = q.provider;
  search.strict_api_key = q.strict_api_key;
  if (auto header = request.header("X-Provider-Api-Key")) search.header_api_key = std::string(*header);
  Json out = Json::array();
  for (auto& url : search_stock_images(search)) out.push_back(std::move(url));
  return web::Response::json(200, out);
}

web::Response generate_image(web::Request& request) {
  const auto q = read_query<ImageGenerateQuery>(request);
  const ImageGenerationService service(core::get_images_directory());
  ImageGenerationResult result = service.generate_image(ImagePrompt{q.prompt, std::nullopt});
  // The service yields either a URL or an asset. A URL is answered at once and gets no row, so it
  // will not show up in the list of generated images; only an asset goes on to the insert below.
  if (auto* url = std::get_if<std::string>(&result)) return web::Response::json(200, Json(core::normalize_slide_asset_url(*url)));
  auto& asset = std::get<ImageAsset>(result);
  auto session = core::db::open_session();
  core::db::Table<ImageAsset>::insert(session, asset);
  return web::Response::json(200, Json(core::filesystem_image_path_to_app_data_url(asset.path)));
}

// The columns of an image's answer, its extras carried unread.
core::db::ColumnSubsetQuery<ImageAsset> shown_images() {
  return std::move(core::db::ColumnSubsetQuery<ImageAsset>({"id", "created_at", "is_uploaded", "path"}).carried({"extras"}));
}

web::Response list_images(bool uploaded) {
  // The try covers opening the session, the query and the building of records, so one row that
  // cannot be turned into a record fails the whole list rather than being left out.
  try {
    auto session = core::db::open_session();
    Json out = Json::array();
    auto rows = shown_images();
    // Newest first. The flag is bound as a parameter and splits the same table into the uploaded
    // and the generated list.
    rows.where("\"imageasset\".\"is_uploaded\" = ?", {uploaded})
        .order_by("\"imageasset\".\"created_at\" DESC");
    for (const auto& row : rows.all(session))
      out.push_back(records::dump(image_asset_record(row)));
    return web::Response::json(200, out);
  } catch (const std::exception& e) {
    throw web::HttpError(500, std::string(uploaded ? "Failed to retrieve uploaded images: " : "Failed to retrieve generated images: ") +
                                  e.what());
  }
}

// The bytes under their final name only once complete; none left behind when storing fails.
void write_whole_file(const fs::path& path, const std::string& bytes) {
  // The partial file sits in the target's own folder, because a rename cannot cross file systems.
  // For "a.png" it is ".a.png.partial".
  const fs::path partial = path.parent_path() / ("." + path.filename().string() + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so a full disk may show only now. The stream is
    // therefore tested after the close; an earlier failure to open or write is still set in its
    // state.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      throw std::runtime_error("could not write " + path.string());
    }
  }
  fs::rename(partial, path);
}

web::Response upload_image(web::Request& request) {
  const web::UploadedFile* file = request.has_form() ? request.form().file("file") : nullptr;
  if (!file) throw web::missing_body_field("file");
  // Stays outside the try below, so the 400 and 413 answers of the check reach the client as they
  // are and do not turn into a 500. The returned bytes, not the uploaded file, are what gets
  // stored.
  const std::string bytes = _read_validated_image_upload(*file);
  // Declared before the try so that the handler can remove the file; it stays empty while no name
  // has been formed.
  fs::path stored;
  try {
    // Only the last component is kept, so the name cannot lead out of the images folder.
    const std::string name = core::last_path_component(core::get_file_name_with_random_uuid(*file));
    stored = core::get_images_directory() / name;
    write_whole_file(stored, bytes);
    ImageAsset asset;
    asset.path = stored.string();
    asset.is_uploaded = true;
    auto session = core::db::open_session();
    core::db::Table<ImageAsset>::insert(session, asset);
    // The answer is built from the row as stored, through the same columns as the lists, so an
    // upload looks the same here and there.
    const auto saved = shown_images().get(session, asset.id);
    if (!saved) throw std::runtime_error("the stored image could not be read back");
    return web::Response::json(200, records::dump(image_asset_record(*saved)));
  } catch (const std::exception& e) {
    // The removal reports into an error code instead of throwing, so the client hears of the first
    // failure and not of the cleanup.
    std::error_code ignored;
    if (!stored.empty()) fs::remove(stored, ignored);
    throw web::HttpError(500, std::string("Failed to upload image: ") + e.what());
  }
}

// Only files of the images folders are ever removed: a row names a path, and a path outside
// them is no image the routes stored.
bool inside_images_root(const fs::path& file) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(core::get_app_data_root() / "images", ec);
  // Resolves symbolic links and ".." in the part of the path that exists, and accepts a missing
  // tail, which a file that is already gone needs.
  const fs::path real = fs::weakly_canonical(file, ec);
  if (ec) return false;
  // With the root /data/images, /data/images/u/a.png gives "u/a.png" and is inside; /data/b.png
  // gives "../b.png" and is not. The root itself gives "." and is refused too. Comparing
  // components instead of text keeps /data/images2 out.
  const auto rel = real.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

web::Response delete_image(web::Request& request) {
  const std::string id = image_id_from_path(request);
  auto session = core::db::open_session();
  const auto row = core::db::ColumnSubsetQuery<ImageAsset>({"id", "path"}).get(session, id);
  // Thrown before the try, which would turn it into a 500.
  if (!row) throw web::HttpError(404, "Image not found");
  try {
    const fs::path file(row->path);
    // A row whose path is empty or lies outside the images folders still gets deleted; only its
    // file is left alone.
    if (!row->path.empty() && inside_images_root(file)) {
      std::error_code ec;
      // A file that is already gone leaves only the row to remove.
      if (!fs::remove(file, ec) && ec) throw std::runtime_error(ec.message());
    }
    // Comes after the file: when the file cannot be removed, the row stays and the deletion can be
    // tried again. The owner condition is passed to the delete itself, besides the lookup above.
    core::db::Table<ImageAsset>::delete_owned(session, id, core::db::OwnerCondition::current());
  } catch (const std::exception& e) {
    throw web::HttpError(500, std::string("Failed to delete image: ") + e.what());
  }
  return web::Response::empty(204);
}

web::RouteDoc doc(std::string summary, Json response, std::vector<web::QueryParamDoc> query = {}) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.response_schema = std::move(response);
  d.query_params = std::move(query);
  return d;
}

web::RouteOptions upload_limits() {
  web::RouteOptions options;
  // Room for the largest image and the form around it; the check gives its own message for a
  // file above the limit.
  options.body_limit = static_cast<std::size_t>(MAX_IMAGE_UPLOAD_BYTES) + (1u << 20);
  // Both limits come to 51 MiB: 50 for the image and 1 for the form around it. Raising the image
  // limit moves them along.
  web::MultipartLimits limits;
  limits.max_parts = 16;
  limits.max_total_size = options.body_limit;
  options.multipart = limits;
  return options;
}

}  // namespace

void register_image_routes(web::Router& router) {
  const Json string_type{{"type", "string"}};
  const Json url_list{{"type", "array"}, {"items", string_type}};
  const Json record_list{{"type", "array"}, {"items", records::json_schema<ImageAssetRecord>()}};
  // These parameter descriptions are written by hand and only inform the schema; what is enforced
  // is the description of ImageSearchQuery, so a changed bound or default belongs in both places.
  router.get("/search", search_images,
             doc("Search Stock Images", url_list,
                 {{"query", string_type, true, ""},
                  {"limit", Json{{"type", "integer"}, {"minimum", 1}, {"maximum", 30}, {"default", 12}}, false, ""},
                  {"provider", string_type, false, ""},
                  {"strict_api_key", Json{{"type", "boolean"}, {"default", false}}, false, ""}}));
  router.get("/generate", generate_image, doc("Generate Image", string_type, {{"prompt", string_type, true, ""}}));
  router.get("/generated", [](web::Request&) { return list_images(false); }, doc("Get Generated Images", record_list));
  router.get("/uploaded", [](web::Request&) { return list_images(true); }, doc("Get Uploaded Images", record_list));

  web::RouteDoc upload = doc("Upload Image", records::json_schema<ImageAssetRecord>());
  upload.request_body_schema = Json{{"type", "object"},
                                    {"required", Json::array({"file"})},
                                    {"properties", {{"file", {{"type", "string"}, {"format", "binary"}}}}}};
  upload.request_body_content_type = "multipart/form-data";
  router.post("/upload", upload_image, std::move(upload), upload_limits());

  web::RouteDoc remove = doc("Delete Uploaded Image By Id", nullptr);
  remove.success_status = 204;
  // The name in braces must stay "id", which is what image_id_from_path asks for.
  router.del("/{id}", delete_image, std::move(remove));
}

}  // namespace qv::assets
