#pragma once
// Names of stored uploads and exported files.
//
// Uploads are stored as "<stem>----<uuid4><ext>" so that two uploads of one name never collide;
// get_original_file_name gives the name back for display.
#include <optional>
#include <string>
#include <string_view>

namespace qv::web {
struct UploadedFile;
}

namespace qv::core {

inline constexpr std::string_view UPLOAD_NAME_MARKER = "----";
inline constexpr size_t MAX_EXPORT_BASENAME_BYTES = 200;

// A name as it may be written to disk and shown back: without control characters (C0, DEL, C1),
// line and paragraph separators, invisible format characters (bidirectional marks and
// overrides such as U+202E, zero-width characters, soft hyphen, byte-order mark, tags) and
// broken UTF-8, and with the "%" of any "%XX" escape written as "_": the download route decodes
// a path until nothing changes, so a name holding an escape could never be named there. Every
// name the server writes from a caller's text passes through here.
std::string clean_file_name_text(std::string_view name);

// (stem, extension): the extension runs from the last "." unless that dot is a leading one
// (".env" has no extension, "..a.b" has ".b").
std::pair<std::string, std::string> split_extension(std::string_view name);

// The last component of a path text, "/" and "\" both counting as separators.
std::string last_path_component(std::string_view path);

// From the upload's file name (its last component only) when it has one, else a new UUID.
std::string get_file_name_with_random_uuid(const web::UploadedFile& upload);
// From the base name of a path text (a new UUID when that is empty).
std::string get_file_name_with_random_uuid(std::string_view path_text);
// From a new UUID.
std::string get_file_name_with_random_uuid();

// 'report----<uuid>.pdf' -> 'report.pdf'.
std::string get_original_file_name(std::string_view stored_name);

// The name trimmed ("presentation" when empty) in at most max_bytes UTF-8 bytes: a longer one is
// cut to max_bytes - 9 bytes on a character boundary, right-trimmed, and given "_" and the first
// 8 hex digits of its MD5 so that names cut alike stay apart.
std::string safe_export_basename(std::optional<std::string_view> name,
                                 size_t max_bytes = MAX_EXPORT_BASENAME_BYTES);

}  // namespace qv::core
