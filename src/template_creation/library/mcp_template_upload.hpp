#pragma once
// The template upload for MCP clients, which cannot send multipart bodies: the deck and its
// replacement fonts arrive base64-encoded in one JSON body, are decoded under the upload size
// rules into a temporary folder while the body is read, and go through the same template
// intake as the browser's multipart upload.
#include "template_creation/library/template_records.hpp"

namespace qv::web {
class Request;
}

namespace qv::template_creation {

// Reads the request's McpTemplateUploadRequest body. Strict standard base64 for each upload:
// 400 "Invalid base64 content for '{filename}'" (any character outside the alphabet, line
// breaks included, or bad padding) and 413 "'{filename}' exceeds the allowed upload size"
// beyond its limit.
McpTemplateUploadResponse upload_template_assets_for_mcp(const web::Request& request);

}  // namespace qv::template_creation
