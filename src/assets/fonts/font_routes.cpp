#include "assets/fonts/font_routes.hpp"

#include <nlohmann/json.hpp>

#include "assets/fonts/font_library.hpp"
#include "assets/fonts/font_library_files.hpp"
#include "assets/fonts/font_upload_rows.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::assets {

namespace {

// Errors of our own (400, 404, 413) pass as they are; anything else is a 500 with its text.
template <class F>
web::Response answering(std::string_view what, F&& work) {
  try {
    return work();
  } catch (const web::HttpError&) {
    throw;
  } catch (const std::exception& e) {
    throw web::HttpError(500, std::string(what) + e.what());
  }
}

web::Response upload_font(web::Request& request) {
  const web::UploadedFile* file = request.has_form() ? request.form().file("font_file") : nullptr;
  if (!file || file->filename.empty()) throw web::HttpError(400, "No file name provided");
  return answering("Error uploading font: ", [&] {
    PersistedFont stored = persist_upload_file(*file);
    FontUploadResponse body;
    body.font_name = font_display_name(stored.row);
    body.font_url = get_font_upload_url(stored.row);
    body.font_path = stored.path.string();
    body.message = "Font '" + body.font_name + "' uploaded successfully";
    return web::Response::json(200, records::dump(body));
  });
}

web::Response list_fonts(web::Request&) {
  return answering("Error listing fonts: ", [] {
    FontListResponse body;
    for (const auto& row : font_upload_rows()) {
      FontListEntry e;
      e.id = row.id;
      e.filename = row.filename;
      e.font_name = font_display_name(row);
      e.original_name = original_font_filename(row.filename);
      e.font_url = get_font_upload_url(row);
      e.font_path = row.path;
      e.font_type = std::string(font_content_type(font_extension(row.filename)).value_or("unknown"));
      e.file_size = row.size_bytes;
      e.family_name = row.family_name;
      e.subfamily_name = row.subfamily_name;
      e.full_name = row.full_name;
      e.postscript_name = row.postscript_name;
      e.normalized_family_name = row.normalized_family_name;
      e.weight_class = row.weight_class;
      e.width_class = row.width_class;
      e.format = row.format;
      body.fonts.push_back(std::move(e));
    }
    body.message = "Found " + std::to_string(body.fonts.size()) + " font files";
    return web::Response::json(200, records::dump(body));
  });
}

web::Response uploaded_fonts(web::Request&) {
  return answering("Error getting uploaded fonts: ", [] {
    UploadedFontsResponse body;
    for (const auto& row : font_upload_rows()) body.fonts.push_back({row.id, font_display_name(row), get_font_upload_url(row)});
    return web::Response::json(200, records::dump(body));
  });
}

web::Response delete_font(web::Request& request) {
  const std::string identifier(request.path_param("filename"));
  return answering("Error deleting font: ", [&] {
    delete_font_upload(identifier);
    FontDeleteResponse body;
    body.message = "Font '" + identifier + "' deleted successfully";
    return web::Response::json(200, records::dump(body));
  });
}

web::RouteDoc doc(std::string summary, Json response_schema) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.response_schema = std::move(response_schema);
  return d;
}

}  // namespace

void register_font_routes(web::Router& router) {
  web::RouteDoc upload = doc("Upload Font", records::json_schema<FontUploadResponse>());
  upload.request_body_schema = Json{
      {"type", "object"},
      {"required", Json::array({"font_file"})},
      {"properties",
       {{"font_file",
         {{"type", "string"},
          {"format", "binary"},
          {"description", "Font file to upload (.ttf, .otf, .woff, .woff2, .eot)"}}}}}};
  upload.request_body_content_type = "multipart/form-data";
  web::RouteOptions upload_options;
  // Room for the largest font and the form around it; the font's own limit gives its message.
  upload_options.body_limit = 2 * MAX_FONT_UPLOAD_BYTES + (1u << 20);
  web::MultipartLimits limits;
  limits.max_parts = 16;
  limits.max_total_size = upload_options.body_limit;
  upload_options.multipart = limits;
  router.post("/upload", upload_font, std::move(upload), upload_options);
  router.get("/list", list_fonts, doc("List Fonts", records::json_schema<FontListResponse>()));
  router.get("/uploaded", uploaded_fonts, doc("Get Uploaded Fonts", records::json_schema<UploadedFontsResponse>()));
  router.del("/delete/{filename}", delete_font, doc("Delete Font", records::json_schema<FontDeleteResponse>()));
}

}  // namespace qv::assets
