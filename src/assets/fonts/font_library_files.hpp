#pragma once
// The font library's folder and file rules: accepted extensions and their content types, the
// size limit, safe and stored file names, and the size-limited read of an upload.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::web {
struct UploadedFile;
}

namespace qv::assets {

inline constexpr std::uint64_t MAX_FONT_UPLOAD_BYTES = 10485760;  // 10 MiB
inline constexpr std::string_view FONT_TOO_LARGE_DETAIL = "Font file exceeded max upload size of 10 MB";

// The content type of an accepted extension (".ttf", lower case); nullopt for any other.
std::optional<std::string_view> font_content_type(std::string_view extension);
// The last suffix of a file name, lower-cased (".TTF" -> ".ttf"); empty when there is none.
std::string font_extension(std::string_view filename);
bool is_accepted_font_extension(std::string_view extension);

// The last path component of `name`, "font" when empty, every "/" and "\" turned into "_".
std::string safe_font_filename(std::string_view name);
// "<stem>_<8 hex><extension>" with the extension lower-cased and 8 random hex digits.
std::string stored_font_filename(std::string_view safe_name);
// The stored name with its "_" + 8 characters suffix taken off the stem ("Inter_1a2b3c4d.ttf" ->
// "Inter.ttf"); unchanged when the stem has none.
std::string original_font_filename(std::string_view stored_name);

// <app data>/fonts, created when missing.
std::filesystem::path font_library_directory();

// The bytes of an uploaded file, read in pieces of 64 KiB; 413 with FONT_TOO_LARGE_DETAIL as
// soon as the declared size or the running total exceeds the limit.
std::string read_upload_with_size_limit(const web::UploadedFile& upload);

}  // namespace qv::assets
