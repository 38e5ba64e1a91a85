#include "generation/files_routes.hpp"
#include "util/concat.hpp"

#include <spdlog/spdlog.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/temp_files/decomposed_file_info.hpp"
#include "core/temp_files/encoded_upload_body.hpp"
#include "core/temp_files/server_temp_tree.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "core/temp_files/upload_checks.hpp"
#include "core/ids/uuid_text.hpp"
#include "generation/documents/accepted_file_types.hpp"
#include "generation/documents/documents_loader.hpp"
#include "generation/files_records.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::generation {

namespace fs = std::filesystem;

namespace {

core::TempFileService& temp_files() { return core::TEMP_FILE_SERVICE(); }

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void check_uploads(const std::vector<const web::UploadedFile*>& files) {
  core::validate_files(files, false, true, UPLOAD_MAX_FILE_MB, UPLOAD_ACCEPTED_FILE_TYPES());
}

// Stores the files in a new folder of the owner's tree; the answer's paths in upload order.
// Files decoded by this server (MCP uploads) are moved there from their scratch files; those
// the client sent as a form are copied.
std::vector<std::string> store_uploads(const std::vector<const web::UploadedFile*>& files, bool move = false) {
  if (files.empty()) throw web::HttpError(400, "Documents are required");
  // The shared area is never emptied by a start: what the owner left there long ago goes now.
  core::remove_stale_shared_files(temp_files().owner_directory(), core::SHARED_TEMP_MAX_AGE);
  const fs::path folder = temp_files().create_temp_dir();
  check_uploads(files);
  std::vector<std::string> paths;
  for (const auto* file : files) {
    const fs::path path = temp_files().create_temp_file_path(file->filename, folder);
    std::error_code moved;
    if (move) fs::rename(file->path, path, moved);
    if (!move || moved) temp_files().update_temp_file_from_upload(path.string(), *file);
    paths.push_back(path.string());
  }
  return paths;
}

web::Response upload_files(web::Request& request) {
  std::vector<const web::UploadedFile*> files;
  if (request.has_form()) files = request.form().files_named("files");
  return web::Response::json(200, Json(store_uploads(files)));
}

// The base64 texts are decoded into files while the body is read; the record rules then see
// stand-ins for them, so their length rules are applied here from the counted lengths.
web::Response upload_files_for_mcp(web::Request& request) {
  core::EncodedUploadBody encoded(request, MCP_FILES_UPLOAD_MAX_TOTAL_BYTES);
  const auto body = web::body_record_of<McpFilesUploadRequest>(encoded.document());
  std::vector<core::DecodedUpload*> decoded;
  std::uint64_t characters = 0;
  for (std::size_t i = 0; i < body.files.size(); ++i) {
    decoded.push_back(encoded.upload(body.files[i].content_base64));
    const std::uint64_t length = core::EncodedUploadBody::characters(decoded.back());
    if (length > MCP_FILES_UPLOAD_MAX_BASE64_CHARS)
      core::raise_text_too_long(Json::array({"files", i, "content_base64"}), MCP_FILES_UPLOAD_MAX_BASE64_CHARS);
    characters += length;
  }
  if (characters > MCP_FILES_UPLOAD_MAX_BASE64_CHARS)
    core::raise_body_rule(encoded.document(), "Combined file upload exceeds 100 MiB");

  // Standard base64 with its padding, nothing else (no line breaks, no URL-safe letters).
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < body.files.size(); ++i) {
    const auto& name = body.files[i].filename;
    if (!decoded[i] || !decoded[i]->valid) throw web::HttpError(400, "Invalid base64 content for '" + name + "'");
    if (decoded[i]->bytes > MCP_FILES_UPLOAD_MAX_TOTAL_BYTES)
      throw web::HttpError(413, "'" + name + "' exceeds the allowed upload size");
    total += decoded[i]->bytes;
    if (total > MCP_FILES_UPLOAD_MAX_TOTAL_BYTES) throw web::HttpError(413, "Combined file upload exceeds 100 MiB");
  }
  std::vector<web::UploadedFile> uploads(body.files.size());
  std::vector<const web::UploadedFile*> pointers;
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    uploads[i].field_name = "files";
    uploads[i].filename = body.files[i].filename;
    uploads[i].path = decoded[i]->path;
    uploads[i].size = decoded[i]->bytes;
    uploads[i].keep = true;  // the scratch folder goes with `encoded`
    pointers.push_back(&uploads[i]);
  }
  McpFilesUploadResponse answer;
  answer.file_paths = store_uploads(pointers, true);
  return web::Response::json(200, records::dump(answer));
}

bool is_text_file(const fs::path& path) { return path.string().ends_with(".txt"); }

web::Response decompose_files(web::Request& request) {
  const auto body = web::body_record<DecomposeFilesRequest>(request);
  const fs::path folder = temp_files().create_temp_dir();
  const auto resolved = temp_files().resolve_existing_temp_paths(body.file_paths);
  std::vector<std::string> documents, texts;
  for (const auto& path : resolved) (is_text_file(path) ? texts : documents).push_back(path.string());

  std::vector<core::DecomposedFileInfo> answer;
  if (!documents.empty()) {
    DocumentsLoader loader(documents, body.language);
    loader.load_documents(folder);
    for (std::size_t i = 0; i < documents.size(); ++i) {
      std::string text = loader.documents()[i];
      for (std::size_t at = 0; (at = text.find("<br>", at)) != std::string::npos;) text.replace(at, 4, 1, '\n'), ++at;
      const fs::path out = folder / (core::new_uuid() + ".txt");
      write_bytes(out, text);
      answer.push_back({fs::path(documents[i]).filename().string(), out.string()});
    }
  }
  for (const auto& text : texts) answer.push_back({fs::path(text).filename().string(), text});
  return web::Response::json(200, records::dump(answer));
}

web::Response update_files(web::Request& request) {
  const web::UploadedFile* file = request.has_form() ? request.form().file("file") : nullptr;
  const auto file_path = request.has_form() ? request.form().field("file_path") : std::nullopt;
  if (!file_path) throw web::missing_body_field("file_path");
  if (!file) throw web::missing_body_field("file");
  core::validate_files({file}, false, false, UPLOAD_MAX_FILE_MB, UPLOAD_ACCEPTED_FILE_TYPES());
  temp_files().update_temp_file_from_upload(*file_path, *file);
  return web::Response::json(200, records::dump(FileUpdatedResponse{"File updated successfully"}));
}

// Room for the files and the form around them. A file above the limit still arrives whole, so
// that the upload check answers with its own message; a body far above it is cut off at once.
web::RouteOptions multipart_limits(std::uint64_t largest_total) {
  web::RouteOptions options;
  options.body_limit = static_cast<std::size_t>(largest_total + (1u << 20));
  web::MultipartLimits limits;
  limits.max_parts = 64;
  limits.max_total_size = options.body_limit;
  limits.max_file_size = UPLOAD_MAX_FILE_BYTES + (1u << 20);
  options.multipart = limits;
  return options;
}

Json multipart_schema(Json properties, Json required) {
  return Json{{"type", "object"}, {"required", std::move(required)}, {"properties", std::move(properties)}};
}

web::RouteDoc doc(std::string summary, Json request_schema, Json response_schema, bool multipart) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.request_body_schema = std::move(request_schema);
  d.response_schema = std::move(response_schema);
  if (multipart) d.request_body_content_type = "multipart/form-data";
  return d;
}

}  // namespace

void register_files_routes(web::Router& router) {
  const Json binary{{"type", "string"}, {"format", "binary"}};
  const Json string_list{{"type", "array"}, {"items", {{"type", "string"}}}};

  router.post("/upload", upload_files,
              doc("Upload Files", multipart_schema({{"files", {{"type", "array"}, {"items", binary}}}}, {"files"}),
                  string_list, true),
              // Several files of up to 100 MB each in one request.
              multipart_limits(8 * UPLOAD_MAX_FILE_BYTES));

  web::RouteDoc mcp = doc("Mcp Files Upload", records::json_schema<McpFilesUploadRequest>(),
                          records::json_schema<McpFilesUploadResponse>(), false);
  mcp.operation_id = "mcp_files_upload";
  web::RouteOptions mcp_options;
  mcp_options.body_limit = MCP_FILES_UPLOAD_MAX_BASE64_CHARS + (1u << 20);
  mcp_options.spool_body = true;  // up to 140 MB of base64: on disk, not in memory
  router.post("/mcp-upload", upload_files_for_mcp, std::move(mcp), mcp_options);

  router.post("/decompose", decompose_files,
              doc("Decompose Files", records::json_schema<DecomposeFilesRequest>(),
                  records::json_schema<std::vector<core::DecomposedFileInfo>>(), false));

  router.post("/update", update_files,
              doc("Update Files", multipart_schema({{"file_path", {{"type", "string"}}}, {"file", binary}},
                                                   {"file_path", "file"}),
                  records::json_schema<FileUpdatedResponse>(), true),
              multipart_limits(UPLOAD_MAX_FILE_BYTES));
}

}  // namespace qv::generation
