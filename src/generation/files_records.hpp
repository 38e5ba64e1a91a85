#pragma once
// Request and answer records of the upload and decompose routes.
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace qv::generation {

// One file's decoded limit and the limit of all files of one MCP upload together.
inline constexpr std::uint64_t MCP_FILES_UPLOAD_MAX_TOTAL_BYTES = 104857600;
inline constexpr std::size_t MCP_FILES_UPLOAD_MAX_BASE64_CHARS = 4 * ((104857600 + 2) / 3) + 128;
// The largest file the multipart routes take.
inline constexpr std::uint64_t UPLOAD_MAX_FILE_BYTES = 104857600;
inline constexpr long long UPLOAD_MAX_FILE_MB = 100;

struct McpEncodedFileUpload {
  std::string filename;
  std::string content_base64;
  static void describe(records::Describe<McpEncodedFileUpload>& d);
};

struct McpFilesUploadRequest {
  std::vector<McpEncodedFileUpload> files;
  static void describe(records::Describe<McpFilesUploadRequest>& d);
};

struct McpFilesUploadResponse {
  std::vector<std::string> file_paths;
  static void describe(records::Describe<McpFilesUploadResponse>& d);
};

struct DecomposeFilesRequest {
  std::vector<std::string> file_paths;
  std::optional<std::string> language;
  static void describe(records::Describe<DecomposeFilesRequest>& d);
};

struct FileUpdatedResponse {
  std::string message;
  static void describe(records::Describe<FileUpdatedResponse>& d);
};

}  // namespace qv::generation
