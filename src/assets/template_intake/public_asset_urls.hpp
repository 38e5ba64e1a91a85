#pragma once
// Public URLs of files that the template intake stored under the application-data folder.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::assets {

// For each path (app_data_public_url): "/app_data/" and its path relative to the application-data root ("/" as
// separator), through absolute_fastapi_asset_url. Throws std::invalid_argument for a path that
// does not lie inside that root, which no URL could name.
std::vector<std::string> _public_urls_for_local_paths(const std::vector<std::filesystem::path>& paths);

}  // namespace qv::assets
