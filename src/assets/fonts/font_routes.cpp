/*
 * Answers the HTTP requests about the font library: a handler takes what it needs from the
 * request, calls the library functions and sends a filled record back as JSON with status 200.
 * Every handler but check_fonts does its library work inside answering, which decides what status
 * an exception turns into. register_font_routes ties the handlers to their paths and adds the
 * documentation schemas and, for the two form routes, the size limits.
 */
#include "assets/fonts/font_routes.hpp"

#include <nlohmann/json.hpp>

#include "assets/fonts/font_library.hpp"
#include "assets/fonts/font_library_files.hpp"
#include "assets/fonts/font_upload_rows.hpp"
#include "assets/template_intake/font_check.hpp"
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
  // The HttpError clause has to come first, because catch clauses are tried in order: were the
  // general one ahead, an HttpError that is also a std::exception would lose its own status and
  // become a 500.
  try {
    return work();
  } catch (const web::HttpError&) {
    throw;
  } catch (const std::exception& e) {
    throw web::HttpError(500, std::string(what) + e.what());
  }
}

web::Response upload_font(web::Request& request) {
  // A request without a form gives a null pointer here, so it ends in the same 400 as a form
  // without this part.
  const web::UploadedFile* file = request.has_form() ? request.form().file("font_file") : nullptr;
  if (!file || file->filename.empty()) throw web::HttpError(400, "No file name provided");
  // Capturing by reference is fine because answering runs the work before it returns, while file
  // and the request still exist.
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
      // The type is derived from the extension of the stored name, not from the font's contents;
      // an extension without a known content type is listed as "unknown".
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
    // The count is taken from the filled list, so it must stay after the loop.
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

web::Response check_fonts(web::Request& request) {
  const web::UploadedFile* file = request.has_form() ? request.form().file("pptx_file") : nullptr;
  // Only a missing part is refused here; unlike upload_font, this does not look at the file name.
  if (!file) throw web::missing_body_field("pptx_file");
  return web::Response::json(200, records::dump(check_fonts_in_pptx_handler(*file)));
}

// Describes a form with one required binary field. A null description leaves that key out of the
// schema altogether.
Json file_form_schema(const char* field, const char* description) {
  Json property{{"type", "string"}, {"format", "binary"}};
  if (description) property["description"] = description;
  return Json{{"type", "object"}, {"required", Json::array({field})}, {"properties", {{field, property}}}};
}

web::RouteOptions upload_limits(std::uint64_t largest_file) {
  // The 1u << 20 below adds 1 MiB to the largest file: for a 10 MiB file the body may reach 11
  // MiB.
  web::RouteOptions options;
  // Room for the largest file and the form around it; the handler's own limit gives its message.
  options.body_limit = static_cast<std::size_t>(largest_file) + (1u << 20);
  web::MultipartLimits limits;
  limits.max_parts = 16;
  // Both limits use the same figure, so the form's total is not held to a smaller size than the
  // body that carries it.
  limits.max_total_size = options.body_limit;
  options.multipart = limits;
  return options;
}

web::RouteDoc doc(std::string summary, Json response_schema) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.response_schema = std::move(response_schema);
  return d;
}

}  // namespace

void register_font_routes(web::Router& router) {
  // The request schema and content type must be set before the record is moved into the router,
  // since the moved-from object is not used again.
  web::RouteDoc upload = doc("Upload Font", records::json_schema<FontUploadResponse>());
  upload.request_body_schema = file_form_schema("font_file", "Font file to upload (.ttf, .otf, .woff, .woff2, .eot)");
  upload.request_body_content_type = "multipart/form-data";
  // The limit is built from twice the constant, so a file somewhat larger than
  // MAX_FONT_UPLOAD_BYTES is not stopped by this route's body limit.
  router.post("/upload", upload_font, std::move(upload), upload_limits(2 * MAX_FONT_UPLOAD_BYTES));
  router.get("/list", list_fonts, doc("List Fonts", records::json_schema<FontListResponse>()));
  router.get("/uploaded", uploaded_fonts, doc("Get Uploaded Fonts", records::json_schema<UploadedFontsResponse>()));
  web::RouteDoc check = doc("Check Fonts In Pptx", records::json_schema<FontCheckResponse>());
  check.request_body_schema = file_form_schema("pptx_file", nullptr);
  check.request_body_content_type = "multipart/form-data";
  router.post("/check", check_fonts, std::move(check), upload_limits(MAX_FONT_CHECK_UPLOAD_SIZE_BYTES));
  router.del("/delete/{filename}", delete_font, doc("Delete Font", records::json_schema<FontDeleteResponse>()));
}

}  // namespace qv::assets
