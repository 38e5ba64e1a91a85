#include "core/temp_files/file_names.hpp"

#include "core/ids/uuid_text.hpp"
#include "util/crypto.hpp"
#include "util/utf8.hpp"
#include "web/multipart.hpp"

namespace qv::core {

namespace {

// Unicode's format characters (general category Cf) and the line and paragraph separators.
bool is_invisible_format(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range FORMAT[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const Range& r : FORMAT)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string clean_file_name_text(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const size_t from = i;
    const char32_t c = util::utf8::decode(name, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_invisible_format(c)) continue;
    // A broken sequence is dropped; a U+FFFD written as such is a character like any other.
    if (c == 0xFFFD && name.substr(from, i - from) != "\xEF\xBF\xBD") continue;
    kept.append(name.substr(from, i - from));
  }
  // After the removals, so that "%<mark>2e" cannot become an escape either.
  for (size_t i = 0; i + 2 < kept.size(); ++i)
    if (kept[i] == '%' && is_hex_digit(kept[i + 1]) && is_hex_digit(kept[i + 2])) kept[i] = '_';
  return kept;
}

std::pair<std::string, std::string> split_extension(std::string_view name) {
  size_t first = 0;
  while (first < name.size() && name[first] == '.') ++first;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < first) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string last_path_component(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {

std::string with_random_uuid(const std::string& name) {
  auto [stem, ext] = split_extension(name);
  return stem + std::string(UPLOAD_NAME_MARKER) + new_uuid() + ext;
}

}  // namespace

std::string get_file_name_with_random_uuid(const web::UploadedFile& upload) {
  // A client-sent name may carry directories ("../../x.pdf"); only its last part is a name.
  std::string name = clean_file_name_text(last_path_component(upload.filename));
  return with_random_uuid(name.empty() ? new_uuid() : name);
}

std::string get_file_name_with_random_uuid(std::string_view path_text) {
  std::string name = clean_file_name_text(last_path_component(path_text));
  return with_random_uuid(name.empty() ? new_uuid() : name);
}

std::string get_file_name_with_random_uuid() { return with_random_uuid(new_uuid()); }

std::string get_original_file_name(std::string_view stored_name) {
  const std::string base = last_path_component(stored_name);
  const std::string ext = split_extension(base).second;
  return base.substr(0, base.find(UPLOAD_NAME_MARKER)) + ext;
}

std::string safe_export_basename(std::optional<std::string_view> name, size_t max_bytes) {
  std::string text = util::utf8::strip(name.value_or(""));
  if (text.empty()) text = "presentation";
  if (text.size() <= max_bytes) return text;
  const std::string suffix = util::crypto::md5_hex(text).substr(0, 8);
  const size_t budget = max_bytes > 9 ? max_bytes - 9 : 0;
  std::string cut = text.substr(0, budget);
  // Drop a character the cut split: back up over continuation bytes to the lead byte, and drop
  // the lead too when its sequence is incomplete.
  size_t end = cut.size();
  size_t lead = end;
  while (lead > 0 && (static_cast<unsigned char>(cut[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const unsigned char c = static_cast<unsigned char>(cut[lead - 1]);
    const size_t need = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (end - (lead - 1) < need) cut.resize(lead - 1);
  } else {
    cut.clear();
  }
  cut = util::utf8::rstrip(cut);
  return cut.empty() ? suffix : cut + "_" + suffix;
}

}  // namespace qv::core
