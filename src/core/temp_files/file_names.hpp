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
