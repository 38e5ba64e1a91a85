#pragma once
// The template upload for MCP clients, which cannot send multipart bodies: the deck and its
// replacement fonts arrive base64-encoded in one JSON body, are decoded under the upload size
// rules into a temporary folder, and go through the same template intake as the browser's
// multipart upload.
#include "template_creation/library/template_records.hpp"

namespace qv::template_creation {

// Strict standard base64 of one upload, decoded; 400 "Invalid base64 content for '{filename}'"
// (any character outside the alphabet, line breaks included, or bad padding) and 413
// "'{filename}' exceeds the allowed upload size" beyond `max_bytes`.
std::string _decode_mcp_upload(const McpEncodedUpload& upload, long long max_bytes);

McpTemplateUploadResponse upload_template_assets_for_mcp(const McpTemplateUploadRequest& request);

}  // namespace qv::template_creation
