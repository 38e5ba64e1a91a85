/*
 * Decides which font files the library accepts, what they are called on disk and how much of an
 * upload is read. A client's name passes through safe_font_filename, then the extension check,
 * then stored_font_filename, which adds a random suffix so that equal names do not collide;
 * original_font_filename takes that suffix off again. One table of extensions drives both
 * acceptance and content types.
 */
#include "assets/fonts/font_library_files.hpp"

#include <array>
#include <fstream>
#include <utility>

#include "core/app_data/app_data_paths.hpp"
#include "core/ids/uuid_text.hpp"
#include "core/temp_files/file_names.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

// A new row also makes its extension acceptable for upload. Keys are lower case with the dot, as
// lookups compare exactly. Keep the array size equal to the row count: a spare slot would hold an
// empty key and so accept names without an extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> FONT_CONTENT_TYPES{{
    {".eot", "application/vnd.ms-fontobject"},
    {".fntdata", "application/octet-stream"},
    {".otf", "font/otf"},
    {".ttc", "font/collection"},
    {".ttf", "font/ttf"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
}};

constexpr std::size_t kReadPiece = 65536;

// Touches ASCII letters only, so the length never changes and UTF-8 bytes survive.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::string_view> font_content_type(std::string_view extension) {
  for (const auto& [ext, type] : FONT_CONTENT_TYPES)
    if (ext == extension) return type;
  return std::nullopt;
}

std::string font_extension(std::string_view filename) {
  auto slash = filename.find_last_of('/');
  if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
  auto dot = filename.rfind('.');
  // A leading dot names a hidden file, not an extension (".ttf" alone has none).
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(filename.substr(dot));
}

bool is_accepted_font_extension(std::string_view extension) { return font_content_type(extension).has_value(); }

std::string safe_font_filename(std::string_view name) {
  std::string s(name);
  // The last path component, whichever separator the client's system uses.
  auto cut = s.find_last_of("/\\");
  if (cut != std::string::npos) s = s.substr(cut + 1);
  s = core::clean_file_name_text(s);
  // "font" has no extension, so a name that comes to this is refused by the extension check.
  if (s.empty()) s = "font";
  // Runs after the cleaning, so the result holds no separator whatever that step returned.
  for (char& c : s)
    if (c == '/' || c == '\\') c = '_';
  return s;
}

std::string stored_font_filename(std::string_view safe_name) {
  std::string ext = font_extension(safe_name);
  // Lower-casing keeps the length, so ext.size() also fits the original spelling: "Inter.TTF"
  // splits into "Inter" and ".ttf".
  std::string_view stem = safe_name.substr(0, safe_name.size() - ext.size());
  std::string hex = core::new_uuid();  // canonical text: the first 8 characters are hex digits
  return std::string(stem) + "_" + ascii_lower(hex.substr(0, 8)) + ext;
}

std::string original_font_filename(std::string_view stored_name) {
  auto dot = stored_name.rfind('.');
  std::string_view stem = dot == std::string_view::npos || dot == 0 ? stored_name : stored_name.substr(0, dot);
  std::string_view ext = stored_name.substr(stem.size());
  // 9 is "_" plus 8 characters; whether they are hex digits is not checked.
  if (stem.size() >= 9 && stem[stem.size() - 9] == '_') stem.remove_suffix(9);
  return std::string(stem) + std::string(ext);
}

fs::path font_library_directory() {
  fs::path dir = core::get_app_data_root() / "fonts";
  fs::create_directories(dir);
  return dir;
}

std::string read_upload_with_size_limit(const web::UploadedFile& upload) {
  if (upload.size > MAX_FONT_UPLOAD_BYTES) throw web::HttpError(413, std::string(FONT_TOO_LARGE_DETAIL));
  std::ifstream in(upload.path, std::ios::binary);
  if (!in) throw std::runtime_error("the uploaded file cannot be read");
  std::string bytes;
  std::array<char, kReadPiece> piece{};
  while (in) {
    in.read(piece.data(), piece.size());
    auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    // Checked before appending, so `bytes` never outgrows the limit, even if the file is longer
    // than declared. Exactly 160 full pieces (10485760 bytes) still pass.
    if (bytes.size() + n > MAX_FONT_UPLOAD_BYTES) throw web::HttpError(413, std::string(FONT_TOO_LARGE_DETAIL));
    bytes.append(piece.data(), n);
  }
  return bytes;
}

}  // namespace qv::assets
