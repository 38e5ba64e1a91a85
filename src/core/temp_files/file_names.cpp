#include "core/temp_files/file_names.hpp"

#include "core/ids/uuid_text.hpp"
#include "util/crypto.hpp"
#include "util/utf8.hpp"
#include "web/multipart.hpp"

namespace qv::core {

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
  std::string name = last_path_component(upload.filename);
  return with_random_uuid(name.empty() ? new_uuid() : name);
}

std::string get_file_name_with_random_uuid(std::string_view path_text) {
  std::string name = last_path_component(path_text);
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
