/*
 * Binds the fields of the upload and decompose records to their wire names and attaches their
 * rules. Single-field limits sit on the fields, while the rule spanning all files of an MCP upload
 * runs as an after step on the filled record.
 */
#include "generation/files_records.hpp"

namespace qv::generation {

void McpEncodedFileUpload::describe(records::Describe<McpEncodedFileUpload>& d) {
  d.name("McpEncodedFileUpload");
  d.field("filename", &McpEncodedFileUpload::filename).min_length(1).max_length(255);
  d.field("content_base64", &McpEncodedFileUpload::content_base64)
      .min_length(1)
      .max_length(MCP_FILES_UPLOAD_MAX_BASE64_CHARS)
      .description("Standard base64-encoded file contents. A host application's attachment ID or filename is not file "
                   "content.");
}

void McpFilesUploadRequest::describe(records::Describe<McpFilesUploadRequest>& d) {
  d.name("McpFilesUploadRequest");
  d.field("files", &McpFilesUploadRequest::files)
      .min_length(1)
      .max_length(32)
      .description("Reference documents or images to upload for presentation generation.");
  d.after([](McpFilesUploadRequest& request) {
    std::size_t total = 0;
    for (const auto& file : request.files) total += file.content_base64.size();
    if (total > MCP_FILES_UPLOAD_MAX_BASE64_CHARS) throw records::ValueError("Combined file upload exceeds 100 MiB");
  });
}

void McpFilesUploadResponse::describe(records::Describe<McpFilesUploadResponse>& d) {
  d.name("McpFilesUploadResponse");
  d.field("file_paths", &McpFilesUploadResponse::file_paths)
      .min_length(1)
      .description("Quorvalen-owned file paths. Pass this exact array as files to Standard or Smart presentation "
                   "generation.");
}

void DecomposeFilesRequest::describe(records::Describe<DecomposeFilesRequest>& d) {
  d.name("DecomposeFilesRequest");
  d.field("file_paths", &DecomposeFilesRequest::file_paths);
  // A request may leave the language out, which reads as null.
  d.field("language", &DecomposeFilesRequest::language).default_null();
}

void FileUpdatedResponse::describe(records::Describe<FileUpdatedResponse>& d) {
  d.name("FileUpdatedResponse");
  d.field("message", &FileUpdatedResponse::message);
}

}  // namespace qv::generation
