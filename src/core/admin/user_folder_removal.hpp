#pragma once
// Removal of a deleted user's folders from disk.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::core {

// The per-user folder under each private application-data root and the temporary root.
std::vector<std::pair<std::filesystem::path, std::filesystem::path>> user_folder_candidates(const std::string& user_id);

// Removes `folder` with everything in it only when it is a directory whose real path lies
// strictly inside the real path of `root`; a folder reached through a symbolic link that leads
// elsewhere, or anything that is no directory, is skipped. True when removed.
bool remove_folder_inside(const std::filesystem::path& root, const std::filesystem::path& folder);

// Every folder of the user, each under the rule above.
void remove_user_folders(const std::string& user_id);

}  // namespace qv::core
