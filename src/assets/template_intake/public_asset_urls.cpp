/*
 * Maps stored files to their public URLs in input order, all or nothing: one path outside the
 * application-data folder throws and no list is returned.
 */
#include "assets/template_intake/public_asset_urls.hpp"

#include <stdexcept>

#include "core/app_data/asset_urls.hpp"

namespace qv::assets {

std::vector<std::string> _public_urls_for_local_paths(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> urls;
  urls.reserve(paths.size());
  for (const auto& path : paths) {
    auto url = core::app_data_public_url(path);
    if (!url) throw std::invalid_argument(path.string() + " does not lie in the application-data folder");
    urls.push_back(std::move(*url));
  }
  return urls;
}

}  // namespace qv::assets
