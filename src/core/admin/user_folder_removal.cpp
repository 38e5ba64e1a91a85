#include "core/admin/user_folder_removal.hpp"

#include "core/app_data/app_data_paths.hpp"
#include "core/temp_files/server_temp_tree.hpp"
#include "core/temp_files/temp_file_service.hpp"

namespace qv::core {

namespace fs = std::filesystem;

std::vector<std::pair<fs::path, fs::path>> user_folder_candidates(const std::string& user_id) {
  std::vector<std::pair<fs::path, fs::path>> out;
  const fs::path app_data = get_app_data_root();
  for (const char* name : {"images", "exports", "uploads", "pptx-to-html", "pptx-to-json"}) {
    const fs::path root = app_data / name / "users";
    out.emplace_back(root, root / user_id);
  }
  // The root itself held owners' folders before each server had one of its own.
  for (const fs::path& temp : {configured_temp_root(), TEMP_FILE_SERVICE().base_dir(), configured_shared_temp_root()})
    out.emplace_back(temp, temp / user_id);
  return out;
}

bool remove_folder_inside(const fs::path& root, const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(root, ec) || !fs::exists(folder, ec)) return false;
  // A link in the user's own place could name another user's folder inside the same root.
  if (fs::is_symlink(folder, ec)) return false;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return false;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(real_folder, ec)) return false;
  // Strictly inside: the real root is a proper prefix of the real folder, segment by segment.
  auto r = real_root.begin();
  auto f = real_folder.begin();
  for (; r != real_root.end(); ++r, ++f)
    if (f == real_folder.end() || *r != *f) return false;
  if (f == real_folder.end()) return false;
  fs::remove_all(real_folder);  // a failure here reaches the caller
  return true;
}

void remove_user_folders(const std::string& user_id) {
  for (const auto& [root, folder] : user_folder_candidates(user_id)) remove_folder_inside(root, folder);
}

}  // namespace qv::core
