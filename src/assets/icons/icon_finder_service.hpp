#pragma once
// Icon search: a short text query becomes the URLs of the best-matching icons of the packaged
// icon set, in the weight a deck uses. The process-wide ICON_FINDER_SERVICE loads its index at
// the first search (the packaged index, else the one a previous process saved, else it embeds
// the icon list and saves the result). Initialisation is tried once per process; when it fails
// (no sentence encoder can be had, as offline) searches match the icon list's names and tags
// instead (IconCatalogueSearch), and only without an icon list is the answer empty. Each search
// logs which of the two served it.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/icons/fastembed_models.hpp"
#include "assets/icons/icon_catalogue_search.hpp"
#include "assets/icons/icon_vectorstore.hpp"
#include "json/json_fwd.hpp"

namespace qv::assets {

// Where initialisation looks for its files.
struct IconFinderPaths {
  std::filesystem::path packaged_index;  // <installation>/assets/icons-vectorstore.json
  std::filesystem::path writable_index;  // <data folder or working directory>/assets/icons-vectorstore.json
  std::filesystem::path icon_list;       // <installation>/assets/icons.json
  std::filesystem::path icons_root;      // <installation>/static/icons
};
IconFinderPaths default_icon_finder_paths();

// QUORVALEN_FASTEMBED_ICON_CACHE_DIR trimmed and made absolute when set, else fastembed_cache
// under APP_DATA_DIRECTORY (trimmed) or the working directory.
std::filesystem::path icon_model_cache_directory();

class VizuRudivaService {
 public:
  // Creates the cache folder (a failure is reported by the first search). `paths` defaults to
  // default_icon_finder_paths(), read at initialisation.
  explicit VizuRudivaService(std::optional<std::filesystem::path> cache_directory = std::nullopt,
                             std::optional<IconFinderPaths> paths = std::nullopt);

  // At most k icon URLs, best first, in the weight asked for (normalised; "bold" by default).
  // Never throws: any failure gives an empty list.
  std::vector<std::string> search_icons(std::string_view query, long long k = 1, const Json* weight = nullptr);
  std::vector<std::string> search_icons(std::string_view query, long long k, std::string_view weight);

  // Initialises once if not yet tried; true when an index is loaded.
  bool ensure_initialized();

  const std::filesystem::path& cache_directory() const { return cache_directory_; }

 private:
  void initialize();
  void load_or_build(const IconFinderPaths& paths);
  // The catalogue match, built from the icon list at its first use; null without a list.
  const IconCatalogueSearch* catalogue();
  std::vector<std::string> catalogue_search(std::string_view query, long long k, const std::string& weight,
                                            const char* why);

  FastembedEmbeddingModel model_ = FastembedEmbeddingModel::AllMiniLML6V2;
  std::filesystem::path cache_directory_;
  std::optional<IconFinderPaths> paths_;
  std::filesystem::path icons_root_;
  std::unique_ptr<FastembedVectorstore> vectorstore_;
  std::mutex init_mutex_;  // the first search initialises; concurrent ones wait for it
  bool initialized_ = false;
  bool initialization_failed_ = false;
  std::mutex catalogue_mutex_;
  bool catalogue_tried_ = false;
  std::unique_ptr<IconCatalogueSearch> catalogue_;
  std::filesystem::path catalogue_icons_root_;
};

VizuRudivaService& ICON_FINDER_SERVICE();

// The URL of the icon a document names, in `weight` when that file exists under `icons_root`,
// else in bold: "/static/icons/<weight>/<file>" through absolute_fastapi_asset_url.
std::string icon_url_for_weight(std::string_view document, std::string_view weight,
                                const std::filesystem::path& icons_root);

// The index documents of an icon list ({"icons": [{"name", "tags"}, ...]}): "<name>||<tags>" for
// each entry whose name ends in "-bold"; a list of tags is joined with ",".
std::vector<std::string> icon_documents(const Json& icon_list);

}  // namespace qv::assets
