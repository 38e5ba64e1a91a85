#pragma once
// The process's file-type table. It starts from the server's own built-in defaults (no
// operating-system MIME files are read: an installation may be denied access to them) and
// init_sandbox_safe_mimetypes() adds the authoritative mappings for the file kinds the system
// serves itself (images, fonts, office documents). Lookups are lock-free.
#include <optional>
#include <string>
#include <string_view>

namespace qv::web {

// Adds the authoritative mappings; idempotent, call once at assembly before serving files.
void init_sandbox_safe_mimetypes();

// Adds or replaces one mapping (extension with its dot, e.g. ".md"). Meant for start-up.
void add_mime_type(std::string_view extension, std::string_view content_type);

// Content type for the file name's last extension (case-insensitive), nullopt when unknown.
std::optional<std::string> guess_type(std::string_view path);

// The type as a file response sends it: unknown types become "text/plain", and text/* types
// get "; charset=utf-8".
std::string content_type_for_file(std::string_view path);

}  // namespace qv::web
