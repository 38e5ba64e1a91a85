/*
 * Answers icon queries with URLs, from a semantic index when one can be had and from word matching
 * otherwise. The first search sets up the index under a lock; a search then takes documents from
 * the index, or from the catalogue if set-up or the query itself failed, and turns each document
 * into a URL in the wanted weight. The two sources have separate locks, tried flags and icon
 * folders, so the catalogue works however far the index set-up got. Both produce the same kind of
 * document, so one URL function serves them.
 */
#include "assets/icons/icon_finder_service.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/app_data/app_data_paths.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/app_data/installation_paths.hpp"
#include "embeddings/model_cache_directory.hpp"
#include "json/writers.hpp"
#include "slides/icon_weight.hpp"
#include "util/type_name.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

// The service's lines go to standard output, as the operator reads them beside the log.
void print_icon_line(const std::string& line) { std::cout << line << std::endl; }

// The error_code overload makes a path that cannot be examined read as "False" instead of throwing
// from a log line.
std::string icon_path_exists_text(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? "True" : "False";
}

// An entry without tags arrives as null and gives an empty text. Values that are neither text nor
// a list are written as compact JSON, so an odd entry still yields a document.
std::string icon_tags_text(const Json& tags) {
  if (tags.is_string()) return tags.get<std::string>();
  if (tags.is_null()) return "";
  if (tags.is_array()) {
    std::string out;
    for (const auto& tag : tags) {
      if (!out.empty()) out += ",";
      out += tag.is_string() ? tag.get<std::string>() : json::dumps_compact(tag, false);
    }
    return out;
  }
  return json::dumps_compact(tags, false);
}

bool icon_name_ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

fs::path icon_model_cache_directory() { return embeddings::model_cache_directory(); }

IconFinderPaths default_icon_finder_paths() {
  IconFinderPaths paths;
  paths.packaged_index = core::installation_assets_root() / "icons-vectorstore.json";
  paths.writable_index = core::get_writable_path("assets/icons-vectorstore.json");
  paths.icon_list = core::installation_assets_root() / "icons.json";
  paths.icons_root = core::installation_static_root() / "icons";
  return paths;
}

// Entries of the wrong shape are skipped, not reported, so one bad entry does not cost the rest of
// the list. The documents keep the order of the list.
std::vector<std::string> icon_documents(const Json& icon_list) {
  std::vector<std::string> documents;
  if (!icon_list.is_object()) return documents;
  const auto icons = icon_list.find("icons");
  if (icons == icon_list.end() || !icons->is_array()) return documents;
  for (const auto& icon : *icons) {
    if (!icon.is_object()) continue;
    const auto name = icon.find("name");
    if (name == icon.end() || !name->is_string()) continue;
    const std::string& text = name->get_ref<const std::string&>();
    const size_t dash = text.rfind('-');
    // A name without a dash is compared as a whole, so an entry called just "bold" is accepted
    // too.
    const std::string_view last = dash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(dash + 1);
    if (last != "bold") continue;
    documents.push_back(text + "||" + icon_tags_text(icon.value("tags", Json())));
  }
  return documents;
}

// Swaps the weight in the icon's name for the one asked for. For "users-bold||people" in
// "regular", the base is "users" and the file looked for is regular/users.svg; if it is missing,
// the URL names bold/users-bold.svg.
std::string icon_url_for_weight(std::string_view document, std::string_view weight, const fs::path& icons_root) {
  std::string_view base = document.substr(0, document.find("||"));
  for (const std::string_view known : slides::ALLOWED_ICON_WEIGHTS) {
    const std::string suffix = "-" + std::string(known);
    if (icon_name_ends_with(base, suffix)) {
      base.remove_suffix(suffix.size());
      // One suffix at most is removed, so the rest of the name stays as it is.
      break;
    }
  }
  auto file_for = [&](std::string_view w) {
    return w == "regular" ? std::string(base) + ".svg" : std::string(base) + "-" + std::string(w) + ".svg";
  };
  std::string chosen(weight);
  std::error_code ec;
  // Only weights other than bold are checked on disk. Bold is the last resort, and its URL is
  // built whether or not the file exists.
  if (chosen != "bold" && !fs::exists(icons_root / chosen / file_for(chosen), ec)) chosen = "bold";
  return core::absolute_fastapi_asset_url("/static/icons/" + chosen + "/" + file_for(chosen));
}

VizuRudivaService::VizuRudivaService(std::optional<fs::path> cache_directory, std::optional<IconFinderPaths> paths)
    : cache_directory_(cache_directory ? *cache_directory : icon_model_cache_directory()), paths_(std::move(paths)) {
  std::error_code ec;
  // An error is dropped here because initialize() creates the folder again with the overload that
  // throws, and reports it.
  fs::create_directories(cache_directory_, ec);
}

// The lock is held through the whole set-up, including any embedding, so a concurrent first search
// waits instead of seeing a half-loaded index. Later calls only read the outcome.
bool VizuRudivaService::ensure_initialized() {
  std::lock_guard lock(init_mutex_);
  if (!initialized_) {
    // Set before any work: whatever happens, initialisation never runs twice.
    initialized_ = true;
    initialize();
  }
  return vectorstore_ != nullptr && !initialization_failed_;
}

// Handles failure at two levels: a cache folder that cannot be created ends the set-up at once,
// while an exception from choosing, loading or building the index reaches the outer handler.
// Either way the failure flag is set and searches go to the catalogue.
void VizuRudivaService::initialize() {
  try {
    try {
      fs::create_directories(cache_directory_);
    } catch (const std::exception& e) {
      print_icon_line("Warning: Could not create the embedding model cache folder " + cache_directory_.string() + ": " + e.what());
      initialization_failed_ = true;
      return;
    }
    const IconFinderPaths paths = paths_ ? *paths_ : default_icon_finder_paths();
    icons_root_ = paths.icons_root;
    load_or_build(paths);
  } catch (const std::exception& e) {
    print_icon_line(std::string("Warning: Could not initialize icon finder service: ") + e.what());
    print_icon_line("Error type: " + util::exception_type_name(e));
    print_icon_line("Semantic search will be disabled; icons are matched by their names and tags.");
    // Together with the flag, this makes sure ensure_initialized() reports no index after a
    // failure.
    vectorstore_.reset();
    initialization_failed_ = true;
  }
}

// Picks the source by existence alone, in the order packaged index, saved index, icon list. An
// index that exists but cannot be loaded throws to initialize(); the next source is not tried.
void VizuRudivaService::load_or_build(const IconFinderPaths& paths) {
  std::error_code ec;
  // The result is ignored because the folder matters only for saving a newly built index, and a
  // failed save is tolerated below.
  fs::create_directories(paths.writable_index.parent_path(), ec);
  print_icon_line("[VizuRudiva] Packaged vectorstore: " + paths.packaged_index.string() + " (exists: " +
        icon_path_exists_text(paths.packaged_index) + ")");
  print_icon_line("[VizuRudiva] Writable vectorstore: " + paths.writable_index.string() + " (exists: " +
        icon_path_exists_text(paths.writable_index) + ")");
  print_icon_line("[VizuRudiva] Icons list: " + paths.icon_list.string() + " (exists: " + icon_path_exists_text(paths.icon_list) + ")");

  if (fs::exists(paths.packaged_index, ec)) {
    vectorstore_ = FastembedVectorstore::load(model_, paths.packaged_index, true, cache_directory_);
  } else if (fs::exists(paths.writable_index, ec)) {
    vectorstore_ = FastembedVectorstore::load(model_, paths.writable_index, true, cache_directory_);
  } else if (fs::exists(paths.icon_list, ec)) {
    std::ifstream in(paths.icon_list, std::ios::binary);
    const Json icon_list = qv::json::parse(in);
    const std::vector<std::string> documents = icon_documents(icon_list);
    // Leaves before anything is saved, so no empty index is written for a later process to load.
    if (documents.empty()) {
      print_icon_line("[VizuRudiva] No icons found to embed");
      initialization_failed_ = true;
      return;
    }
    // Built in a local and handed over last, so an exception while embedding leaves vectorstore_
    // null.
    auto store = std::make_unique<FastembedVectorstore>(model_, true, cache_directory_);
    print_icon_line("[VizuRudiva] Embedding " + std::to_string(documents.size()) + " icons...");
    store->embed_documents(documents);
    // A failed save costs only time: this process uses the index in memory, and a later one that
    // finds no index embeds the list again.
    try {
      store->save(paths.writable_index);
    } catch (const std::exception& e) {
      print_icon_line(std::string("[VizuRudiva] Warning: Could not save vectorstore: ") + e.what());
    }
    vectorstore_ = std::move(store);
  } else {
    print_icon_line("[VizuRudiva] ERROR: Icons assets not found at " + paths.icon_list.string());
    initialization_failed_ = true;
    return;
  }
  print_icon_line("[VizuRudiva] Icons collection initialized successfully.");
}

// The tried flag is set before the work, so an unreadable list is read and logged once, not at
// each search. The catalogue is not changed after this, so the returned pointer can be used
// without the lock for as long as the service lives.
const IconCatalogueSearch* VizuRudivaService::catalogue() {
  std::lock_guard lock(catalogue_mutex_);
  if (!catalogue_tried_) {
    catalogue_tried_ = true;
    const IconFinderPaths paths = paths_ ? *paths_ : default_icon_finder_paths();
    // Kept apart from icons_root_, which stays empty when initialize() stops at the cache folder.
    catalogue_icons_root_ = paths.icons_root;
    try {
      std::ifstream in(paths.icon_list, std::ios::binary);
      // Opening a stream does not throw by default, so this check puts the path in the warning
      // instead of a parse error on empty input.
      if (!in) throw std::runtime_error("cannot read " + paths.icon_list.string());
      auto search = std::make_unique<IconCatalogueSearch>(qv::json::parse(in));
      // A list without usable icons leaves the pointer null, which callers treat like a missing
      // list.
      if (search->size() > 0) catalogue_ = std::move(search);
      spdlog::info("[icons] catalogue match ready: {} icons from {}", catalogue_ ? catalogue_->size() : 0,
                   paths.icon_list.string());
    } catch (const std::exception& e) {
      spdlog::warn("[icons] no catalogue match: the icon list {} could not be read: {}", paths.icon_list.string(),
                   e.what());
    }
  }
  return catalogue_.get();
}

std::vector<std::string> VizuRudivaService::catalogue_search(std::string_view query, long long k,
                                                             const std::string& weight, const char* why) {
  const IconCatalogueSearch* search = catalogue();
  std::vector<std::string> urls;
  if (search)
    for (const auto& document : search->search(query, k))
      urls.push_back(icon_url_for_weight(document, weight, catalogue_icons_root_));
  // A negative k is logged as 0, matching the empty result it gives.
  spdlog::info("[icons] search served by the catalogue match ({}): {} of {} asked", why, urls.size(), std::max(0LL, k));
  return urls;
}

std::vector<std::string> VizuRudivaService::search_icons(std::string_view query, long long k, const Json* weight) {
  const std::string normalized = slides::normalize_icon_weight(weight ? *weight : Json());
  if (!ensure_initialized()) return catalogue_search(query, k, normalized, "no sentence encoder");
  try {
    // After initialisation the store is only read, so searches run side by side.
    std::vector<std::string> urls;
    // The index's order is kept. A search that succeeds but finds nothing returns an empty list;
    // only an exception leads to the catalogue.
    for (const auto& [document, score] : vectorstore_->search(query, k)) {
      urls.push_back(icon_url_for_weight(document, normalized, icons_root_));
    }
    spdlog::info("[icons] search served by the semantic index: {} of {} asked", urls.size(), std::max(0LL, k));
    return urls;
  } catch (const std::exception& e) {
    print_icon_line(std::string("Icon search error: ") + e.what());
    // Covers this query only: the index stays loaded and the next search tries it again.
    return catalogue_search(query, k, normalized, "the semantic search failed");
  }
}

std::vector<std::string> VizuRudivaService::search_icons(std::string_view query, long long k, std::string_view weight) {
  const Json w = std::string(weight);
  return search_icons(query, k, &w);
}

// The object is built at the first call, and the language makes concurrent first calls wait for
// that. Construction creates the cache folder; the index is left to the first search.
VizuRudivaService& ICON_FINDER_SERVICE() {
  static VizuRudivaService service;
  return service;
}

}  // namespace qv::assets
